#pragma once
// The input column of the home pane, top to bottom: a 64-point spacer, the heading block (138
// points high while the greeting shows, 86 for the question alone, none once the question has
// retired or after a presentation), a flexible space and the three source buttons with 10 points of
// inset at the sides and the bottom. When the column is shorter than that, the buttons stay under
// the heading and the pane cuts them off.

#include "ui/AnimatedLength.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"

namespace velra {

class FreeHomeView;
class FreeHomeGreetingAndQuestion;
class FreeHomeSourceOptionButtons;

class FreeHomeInputPanelColumn : public FrameStack {
public:
    static constexpr double topSpacing = 64;
    static constexpr double headingInset = 24;
    static constexpr double buttonsInset = 10;

    explicit FreeHomeInputPanelColumn(FreeHomeView& home);

    // The heading block's height for the home's state.
    static double headingHeight(int captionStage, bool isReturningFromPresentation);

    FreeHomeGreetingAndQuestion& heading() { return *heading_; }
    FreeHomeSourceOptionButtons& buttons() { return *buttons_; }

private:
    FreeHomeView& home_;
    FreeHomeGreetingAndQuestion* heading_;
    FreeHomeSourceOptionButtons* buttons_;
    EffectBin* buttonsBin_;
    AnimatedLength headingHeight_;
    StateBindings bindings_;
};

}  // namespace velra
