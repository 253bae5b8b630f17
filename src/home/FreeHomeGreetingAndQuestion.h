#pragma once
// The home's heading: the greeting and the question "What are we presenting\ntoday?" laid over each
// other at the heading block's top leading corner. The caption stage moves them: the greeting
// enters, dims and rises as the question comes up below it, then both rise out of sight. Empty
// while the home is back from a presentation.

#include <gtkmm/label.h>

#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"

namespace velra {

class FreeHomeView;

class FreeHomeGreetingAndQuestion : public FrameStack {
public:
    static constexpr const char* questionText = "What are we presenting\ntoday?";
    static constexpr double headingWidth = 372;

    explicit FreeHomeGreetingAndQuestion(FreeHomeView& home);

    // The two texts' effects at a caption stage.
    static Effect greetingEffect(int captionStage);
    static Effect questionEffect(int captionStage);

    Gtk::Label& greeting() { return *greeting_; }
    Gtk::Label& question() { return *question_; }

private:
    FreeHomeView& home_;
    Gtk::Label* greeting_;
    Gtk::Label* question_;
    EffectBin* greetingBin_;
    EffectBin* questionBin_;
    StateBindings bindings_;
};

}  // namespace velra
