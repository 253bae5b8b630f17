#pragma once
// The Figma row of the input panel: the Figma icon and link field on a black continuous rounded
// rectangle of radius 30, 400 × 60, under the row's outline, along which the Figma option's hint
// sweeps once when a prototype link was given to the website field. Find (and Return with a valid
// link) submits the link; Return with anything else empties the field.

#include "ui/FrameStack.h"
#include "ui/StateBindings.h"

namespace velra {

class FreeHomeView;
class StableSingleLineTextField;
class VelraSweepingBorder;
class ContentShapeButton;

class FreeHomeFigmaOptionRow : public FrameStack {
public:
    static constexpr const char* placeholder = "Paste Figma prototype link";
    static constexpr const char* findTitle = "Find";

    explicit FreeHomeFigmaOptionRow(FreeHomeView& home);

    StableSingleLineTextField& field() { return *field_; }
    VelraSweepingBorder& sweep() { return *sweep_; }
    ContentShapeButton& findButton() { return *findButton_; }

private:
    StableSingleLineTextField* field_ = nullptr;
    VelraSweepingBorder* sweep_ = nullptr;
    ContentShapeButton* findButton_ = nullptr;
    StateBindings bindings_;
};

}  // namespace velra
