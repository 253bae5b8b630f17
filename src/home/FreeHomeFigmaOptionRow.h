#pragma once
// The Figma row of the input panel: the Figma icon and link field on a black continuous rounded
// rectangle of radius 30, 400 × 60, under the row's outline, along which the Figma option's hint
// sweeps once when a prototype link was given to the website field.

#include "ui/FrameStack.h"
#include "ui/StateBindings.h"

namespace velra {

class FreeHomeView;
class StableSingleLineTextField;
class VelraSweepingBorder;

class FreeHomeFigmaOptionRow : public FrameStack {
public:
    static constexpr const char* placeholder = "Paste Figma prototype link";

    explicit FreeHomeFigmaOptionRow(FreeHomeView& home);

    StableSingleLineTextField& field() { return *field_; }
    VelraSweepingBorder& sweep() { return *sweep_; }

private:
    StableSingleLineTextField* field_ = nullptr;
    VelraSweepingBorder* sweep_ = nullptr;
    StateBindings bindings_;
};

}  // namespace velra
