#pragma once
// The one-line field of the website and Figma rows: its text is one of the home's texts and it is
// focused while the home's focused input is its own. Writing focus away clears the focused input
// only while it is still this field's, so a field that loses focus to the other never takes it
// back. Return runs the style's commit action.

#include <functional>
#include <string>

#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "ui/StableSingleLineTextField.h"
#include "ui/StateBindings.h"

namespace velra {

struct FreeHomeLinkFieldStyle {
    std::string placeholder;
    Gdk::RGBA textColour;
    Gdk::RGBA placeholderColour;
    std::function<void()> onCommit;
};

// A new managed field, 24 points high, bound through `bindings` (which must go before the field).
StableSingleLineTextField* makeHomeLinkField(FreeHomeView& home, Observable<std::string>& text, HomeInputField field,
                                             const FreeHomeLinkFieldStyle& style, StateBindings& bindings);

// The focus binding of `field` on the home's focused input.
Binding<bool> homeInputFocusBinding(Observable<std::optional<HomeInputField>>& focusedInput, HomeInputField field);

}  // namespace velra
