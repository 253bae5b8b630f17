#pragma once
// The detail's viewer card (the selected screenshot large, with its number; an empty state without
// one; a click opens the quick viewer) and its controls row (Open Editor, delete screenshot and the
// previous/next capsule). Both follow the selected session and screenshot each time they change.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "recents/RecentsModel.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class VelraPagePreviewImage;
class PermissionAssetIcon;

class FreeHomeRecentScreenshotViewerCard : public FrameStack {
public:
    static constexpr double width = 400;
    explicit FreeHomeRecentScreenshotViewerCard(RecentsModel& recents);
    ~FreeHomeRecentScreenshotViewerCard() override;

    double cardHeight() const { return cardHeight_; }
    Gtk::Label& numberLabel() { return *number_; }
    bool showsEmptyState() const { return emptyState_->get_visible(); }
    ContentShapeButton& button() { return *button_.button; }
    // The large image's bin: scaled, moved and faded by the screenshot change.
    EffectBin& imageBin() { return *imageBin_; }
    VelraPagePreviewImage& image() { return *image_; }

private:
    void refresh();

    RecentsModel& recents_;
    RecentScreenshotViewerPose pose_;
    StyledButton button_;
    FrameStack* card_ = nullptr;
    EffectBin* imageBin_ = nullptr;
    VelraPagePreviewImage* image_ = nullptr;
    Gtk::Widget* numberPill_ = nullptr;
    Gtk::Label* number_ = nullptr;
    Gtk::Widget* emptyState_ = nullptr;
    double imageHeight_ = 1;
    double cardHeight_ = 21;
    StateBindings bindings_;
};

class FreeHomeRecentScreenshotControlsRow : public Gtk::Box {
public:
    static constexpr double height = 42;
    explicit FreeHomeRecentScreenshotControlsRow(RecentsModel& recents);
    ~FreeHomeRecentScreenshotControlsRow() override;

    Gtk::Widget& openEditor() { return *openEditor_.region; }
    Gtk::Widget& deleteScreenshot() { return *delete_.region; }
    Gtk::Widget& previous() { return *previous_.region; }
    Gtk::Widget& next() { return *next_.region; }

private:
    void refresh();

    RecentsModel& recents_;
    StyledButton openEditor_;
    StyledButton delete_;
    StyledButton previous_;
    StyledButton next_;
    PermissionAssetIcon* previousIcon_ = nullptr;
    PermissionAssetIcon* nextIcon_ = nullptr;
    StateBindings bindings_;
};

// The destructive controls' look: "290303" filled, "400303" outlined.
Gtk::Widget* makeDestructiveSurface(VelraShape shape);
// The recents' container look: "111111" filled, `outline` outlined.
Gtk::Widget* makeRecentsContainerSurface(VelraShape shape, const char* outline = "1C1C1C");

}  // namespace velra
