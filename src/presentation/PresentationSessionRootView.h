#pragma once
// The presentation window's root view: the presented surface at the window's size, and over it, as
// the controller's state requires, the black loading layer with the turning mark (and the slow-loading
// notice with "Close"), the dimmed tutorial layer with its card or the move tutorial, and the drag
// hotspot once the content is ready.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/widget.h>

#include <memory>
#include <optional>
#include <string>

#include "presentation/PresentationTypes.h"
#include "core/Task.h"
#include "presentation/PresentationTween.h"

namespace velra {

class PresentationSessionController;
class PresentationSurface;
class PresentationLayerBin;
class PresentationLoadingMark;
class PresentationTutorialCard;
class PresentationMoveTutorial;
class PresentationInnerDragHotspot;
class FreeHomeToastRow;

class PresentationSessionRootView : public Gtk::Widget {
public:
    static constexpr double kTutorialBlurRadius = 3.5;
    // The presenter's notices: the home's toast, below the drag hotspot, read for this long.
    static constexpr double kNoticeTop = 44;
    static constexpr double kNoticeReadSeconds = 4.5;

    PresentationSessionRootView(PresentationSessionController& controller, std::shared_ptr<PresentationSurface> content,
                                Size size);
    ~PresentationSessionRootView() override;

    // Drops the surface's widget from the view (the window's content goes away at stop).
    void releaseContent();

    // For tests and screenshots.
    bool isLoadingLayerShown() const;
    bool isTutorialLayerShown() const;
    bool isHotspotShown() const;
    PresentationTutorialCard* tutorialCard() const { return card_; }
    PresentationMoveTutorial* moveTutorial() const { return moveTutorial_; }
    // Tab (forward) or Shift+Tab while the tutorial shows: the focus goes round the buttons of the
    // card or the move tutorial, the only things the dim leaves to press. Whether it moved.
    bool moveTutorialFocus(bool forward);
    PresentationInnerDragHotspot* hotspot() const { return hotspot_; }
    Gtk::Button& closeButton() { return closeButton_; }
    Gtk::Label& noticeLabel() { return notice_; }
    double contentBlurRadius() const;
    // The notice shown now, none when no notice shows.
    std::optional<std::string> shownNotice() const;
    FreeHomeToastRow* noticeRow() const { return noticeRow_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    // A piece of the tutorial leaving with the focus in it hands the focus back to the content.
    void returnFocusFrom(Gtk::Widget* piece);
    void contentReadyChanged();
    void errorChanged();
    void tutorialVisibilityChanged(std::optional<Animation> animation);
    void tutorialStepChanged(std::optional<Animation> animation);
    void showCard(bool shown, std::optional<Animation> animation);
    void showMoveTutorial(bool shown, std::optional<Animation> animation);
    void noticeChanged();

    PresentationSessionController& controller_;
    std::shared_ptr<PresentationSurface> content_;
    Size size_;

    PresentationLayerBin* contentLayer_ = nullptr;
    Gtk::Box loadingLayer_{Gtk::Orientation::VERTICAL};
    Gtk::Box loadingStack_{Gtk::Orientation::VERTICAL, 20};
    PresentationLoadingMark* mark_ = nullptr;
    Gtk::Label notice_;
    Gtk::Button closeButton_;
    Gtk::Overlay tutorialLayer_;
    Gtk::Box dim_;
    PresentationLayerBin* cardLayer_ = nullptr;
    PresentationLayerBin* moveLayer_ = nullptr;
    PresentationTutorialCard* card_ = nullptr;
    PresentationMoveTutorial* moveTutorial_ = nullptr;
    PresentationInnerDragHotspot* hotspot_ = nullptr;
    FreeHomeToastRow* noticeRow_ = nullptr;
    std::string noticeText_;
    bool noticeShowing_ = false;
    Task noticePhases_;

    std::unique_ptr<PresentationTween> blur_, tutorialOpacity_, cardPresence_, movePresence_;
    std::vector<sigc::connection> connections_;
};

}  // namespace velra
