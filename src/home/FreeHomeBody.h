#pragma once
// The widget of the home view: draws a FreeHomeView and hands it the user's actions. Back to front:
// black and the gradient (shown under the option page), the home's pages (the home pane first), the
// growth shade, the soft fade under the top edge, the top bar and the toast; the bottom corners
// round off while the option page or the profile page shows. It keeps the window still while the
// home moves, owns the home's two alerts, and tells the model when it appears (mapped) and
// disappears (unmapped).
//
// The option page, the session detail, the profile page's content, the recents block, the All
// Recents toolbar and the undo toasts come with their own work; the body leaves their places empty.

#include <filesystem>
#include <functional>
#include <memory>

#include "home/FreeHomeView.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"

namespace velra {

class FreeHomeAlerts;
class FreeHomeGrowthShade;
class FreeHomePane;
class FreeHomeSourceOptionButtons;
class FreeHomeStartButton;
class FreeHomeToastRow;
class FreeHomeTopBarControls;
class VelraWindowMotionLockView;
class VelraWindowMotionProgressLock;

class FreeHomeBody : public FrameStack {
public:
    static constexpr double width = 420;
    static constexpr double toastTopPadding = 54;
    static constexpr double pageBottomRadius = 38;

    explicit FreeHomeBody(FreeHomeView& home);
    ~FreeHomeBody() override;

    FreeHomeView& home() { return home_; }
    FreeHomePane& homePane() { return *pane_; }
    FreeHomeSourceOptionButtons& sourceButtons();
    FreeHomeTopBarControls& topBar() { return *topBar_; }
    FreeHomeToastRow& toastRow() { return *toast_; }
    FreeHomeStartButton& startButton() { return *startButton_; }
    FreeHomeAlerts& alerts() { return *alerts_; }
    FreeHomeGrowthShade& growthShade() { return *shade_; }
    // Whether the window is held still now.
    bool holdsWindowStill() const;

protected:
    void on_map() override;
    void on_unmap() override;

private:
    void bindMotionLocks();
    void release();

    FreeHomeView& home_;
    EffectBin* gradientBin_ = nullptr;
    EffectBin* paneBin_ = nullptr;
    FreeHomePane* pane_ = nullptr;
    FreeHomeGrowthShade* shade_ = nullptr;
    FreeHomeTopBarControls* topBar_ = nullptr;
    FreeHomeToastRow* toast_ = nullptr;
    FreeHomeStartButton* startButton_ = nullptr;
    VelraWindowMotionLockView* motionLock_ = nullptr;
    struct ProgressLock {
        VelraWindowMotionProgressLock* lock = nullptr;
        std::unique_ptr<AnimatedValue> progress;
    };
    std::vector<ProgressLock> progressLocks_;
    AnimatedValue bottomRadius_{0};
    std::unique_ptr<FreeHomeAlerts> alerts_;
    std::vector<sigc::connection> connections_;
    StateBindings bindings_;
    bool appeared_ = false;
};

}  // namespace velra
