#pragma once
// The tutorial card of the capture and close steps: icon, instruction, note, "Next" and the dots.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>

#include "presentation/PresentationTutorialCardModel.h"
#include "presentation/PresentationTween.h"
#include "ui/BackdropSampler.h"

namespace velra {

class PresentationSessionController;
class PresentationTutorialPageIndicator;

struct PresentationTutorialCardContent {
    std::string iconAsset;
    std::string fallbackSymbol;
    std::string instruction;
    std::string note;  // empty: none
};

// 312 x 222 points; a longer text (wider fonts than the design's) makes the card taller, never
// lets it run into the button row. Its surface is the ultra-thin material (the dimmed, blurred page
// behind it, blurred again) under black at 30 %, in a rounded rectangle of radius 34.
class PresentationTutorialCard : public Gtk::Box {
public:
    static constexpr int kWidth = 312;
    static constexpr int kHeight = 222;
    static constexpr double kCornerRadius = 34;

    PresentationTutorialCard(PresentationSessionController& controller, PresentationTutorialStep step);
    ~PresentationTutorialCard() override;

    static PresentationTutorialCardContent contentFor(PresentationTutorialStep step);

    void setStep(PresentationTutorialStep step);
    PresentationTutorialCardModel& model() { return model_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void rebuildContent();

    PresentationSessionController& controller_;
    PresentationTutorialCardModel model_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL};
    Gtk::Box bar_{Gtk::Orientation::HORIZONTAL};
    PresentationTutorialPageIndicator* indicator_ = nullptr;
    std::unique_ptr<PresentationTween> contentOpacity_;
    BackdropSampler sampler_{*this};
    sigc::connection renderedConnection_, visibleConnection_;
};

}  // namespace velra
