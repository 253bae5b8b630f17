#pragma once
// The tutorial card of the capture and close steps: icon, instruction, note, "Next" and the dots.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>

#include "presentation/PresentationTutorialCardModel.h"
#include "presentation/PresentationTween.h"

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
// lets it run into the button row.
class PresentationTutorialCard : public Gtk::Box {
public:
    static constexpr int kWidth = 312;
    static constexpr int kHeight = 222;

    PresentationTutorialCard(PresentationSessionController& controller, PresentationTutorialStep step);
    ~PresentationTutorialCard() override;

    static PresentationTutorialCardContent contentFor(PresentationTutorialStep step);

    void setStep(PresentationTutorialStep step);
    PresentationTutorialCardModel& model() { return model_; }

private:
    void rebuildContent();

    PresentationSessionController& controller_;
    PresentationTutorialCardModel model_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL};
    Gtk::Box bar_{Gtk::Orientation::HORIZONTAL};
    PresentationTutorialPageIndicator* indicator_ = nullptr;
    std::unique_ptr<PresentationTween> contentOpacity_;
    sigc::connection renderedConnection_, visibleConnection_;
};

}  // namespace velra
