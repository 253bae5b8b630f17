#pragma once
// The website row of the input panel: the website field on the home's panel surface, 400 × 60, a
// continuous rounded rectangle of radius 30: the link icon, the field and its clear button. A click
// anywhere on the row focuses the field; Return submits the address.

#include "ui/BackgroundBin.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class FreeHomeView;
class StableSingleLineTextField;

class FreeHomeWebsiteOptionRow : public BackgroundBin {
public:
    static constexpr const char* placeholder = "Paste a URL or Link";

    explicit FreeHomeWebsiteOptionRow(FreeHomeView& home);

    StableSingleLineTextField& field() { return *field_; }
    ContentShapeButton& clearButton() { return *clearButton_.button; }

private:
    StableSingleLineTextField* field_ = nullptr;
    StyledButton clearButton_;
    StateBindings bindings_;
};

}  // namespace velra
