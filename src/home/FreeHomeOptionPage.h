#pragma once
// The option page: one scrolling column 420 points wide and as tall as the
// home, showing the chosen source's card with its close button, for a Figma
// prototype the "Product" / "Website" picker, the window settings drawer, the
// "Customisation" rows and the Start button. It is made for one chosen source
// (the home body makes a new one for the next) and follows that source's
// pictures.
//
//   auto* page = Gtk::make_managed<FreeHomeOptionPage>(home);

#include <gtkmm/scrolledwindow.h>

#include "home/FreeHomeView.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"

namespace velra {

class AppKitScrollTopResetView;
class EffectBin;
class FreeHomeCustomisationSection;
class FreeHomeWindowSettingsDrawer;
class VelraPagePreviewImage;

class FreeHomeOptionPage : public FrameStack {
public:
    static constexpr double width = 420;
    static constexpr double topSpacing = 52;
    static constexpr double designSizeScrollDuration = 0.72;

    explicit FreeHomeOptionPage(FreeHomeView& home);
    ~FreeHomeOptionPage() override;

    Gtk::ScrolledWindow& scrollView() { return *scroll_; }
    FreeHomeWindowSettingsDrawer& windowSettings() { return *windowSettings_; }
    FreeHomeCustomisationSection& customisation() { return *customisation_; }
    Gtk::Widget& startButton() { return *startButton_; }
    Gtk::Widget& closeButton() { return *closeButton_; }
    // Where the scroll to the design size setting ends: the row centred, within
    // the scroll range.
    double designSizeScrollTarget() const;

private:
    Gtk::Widget* makeSourceCard();
    Gtk::Widget* makePictureCard(bool isFigma);
    Gtk::Widget* makeImageCard();
    void addWebsiteCardStatus(FrameStack& picture);
    Gtk::Widget* makeCloseButton();
    Gtk::Widget* makeModePicker();
    Gtk::Widget* makeStartButtonRow();
    void scrollToDesignSizeSetting();
    void release();

    FreeHomeView& home_;
    Gtk::ScrolledWindow* scroll_ = nullptr;
    Gtk::Box* column_ = nullptr;
    Gtk::Box* optionsColumn_ = nullptr;
    AppKitScrollTopResetView* resetHook_ = nullptr;
    FreeHomeWindowSettingsDrawer* windowSettings_ = nullptr;
    FreeHomeCustomisationSection* customisation_ = nullptr;
    Gtk::Widget* startButton_ = nullptr;
    Gtk::Widget* closeButton_ = nullptr;
    VelraPagePreviewImage* picture_ = nullptr;
    AnimatedValue scrollOffset_{0};
    AnimatedValue pickerPill_{0};
    guint scrollTick_ = 0;
    StateBindings bindings_;
};

}  // namespace velra
