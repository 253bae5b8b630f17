#pragma once
// The grab area at the top centre of a ready presentation: dragging it moves the window, a double
// click zooms a website presentation; its thin bar shows on hover, while dragging and during the
// move tutorial (when it bobs to draw the eye).

#include <gtkmm/drawingarea.h>

#include <memory>

#include "core/Scheduler.h"
#include "core/Task.h"
#include "presentation/PresentationTween.h"
#include "ui/RendererCache.h"

namespace velra {

class PresentationSessionController;

class PresentationInnerDragHotspot : public CairoDrawingArea {
public:
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 33;  // 28 and 5 of padding above
    static constexpr double kBarWidth = 46, kBarHeight = 4, kBarTop = 5, kBobDistance = 6;

    struct GrabBar {
        double opacity;
        double scaleX;
        double offsetY;
        bool operator==(const GrabBar&) const = default;
    };
    // How the bar looks at rest in a given state (the bob runs between 0 and its offset).
    static GrabBar grabBarAppearance(bool pointerNear, bool dragging, bool moveTutorialShowing, bool slitMotionActive);

    explicit PresentationInnerDragHotspot(PresentationSessionController& controller);
    ~PresentationInnerDragHotspot() override;

    bool isPointerNear() const { return isPointerNear_; }
    bool isDragging() const { return isDragging_; }
    bool slitMotionActive() const { return slitMotionActive_; }
    // The bar is drawn now (fading in or out included).
    bool isBarShown() const { return shown_.value() > kHiddenBarOpacity; }
    static constexpr double kHiddenBarOpacity = 0.001;

    // What the pointer does, forwarded from the gestures (tests call them directly).
    void pointerEntered(bool near);
    void dragChanged();
    void dragEnded();
    void doubleClicked();

private:
    void restartBarMotion();
    // The compositor moves the window for this drag (Wayland).
    bool compositorMoves_ = false;
    void updateBar(std::optional<Animation> animation);
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    PresentationSessionController& controller_;
    bool slitMotionActive_ = false, isDragging_ = false, isPointerNear_ = false;
    PresentationTween shown_;
    PresentationTween bob_;
    sigc::connection stepConnection_, visibleConnection_;
    Lifetime lifetime_;
};

}  // namespace velra
