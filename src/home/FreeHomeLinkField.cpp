#include "home/FreeHomeLinkField.h"

namespace velra {

Binding<bool> homeInputFocusBinding(Observable<std::optional<HomeInputField>>& focusedInput, HomeInputField field) {
    return {[&focusedInput, field] { return focusedInput.get() == field; },
            [&focusedInput, field](bool focused) {
                if (focused)
                    focusedInput = field;
                else if (focusedInput.get() == field)
                    focusedInput = std::nullopt;
            }};
}

StableSingleLineTextField* makeHomeLinkField(FreeHomeView& home, Observable<std::string>& text, HomeInputField field,
                                             const FreeHomeLinkFieldStyle& style, StateBindings& bindings) {
    auto describe = [&home, &text, field, style] {
        StableSingleLineTextFieldDescription d;
        d.text = Binding<std::string>::to(text);
        d.isFocused = homeInputFocusBinding(home.options().focusedInput, field);
        d.placeholder = style.placeholder;
        d.textColor = style.textColour;
        d.placeholderColor = style.placeholderColour;
        d.fontSize = 16;
        d.alignment = TextAlignment::leading;
        d.selectAllOnFocusWhenZero = false;
        d.onCommit = style.onCommit;
        return d;
    };
    auto* entry = Gtk::make_managed<StableSingleLineTextField>(describe());
    entry->set_size_request(-1, 24);
    entry->set_valign(Gtk::Align::CENTER);
    bindings.onChange(
        [entry, describe, &text] {
            entry->update(describe());
            // Typing reaches the text at once, so a text that differs from the field now was replaced
            // by the home (a refused paste, a cleaned line break): the field shows it, or later
            // typing would go on from text the home no longer holds.
            if (entry->get_text().raw() != text.get()) entry->showReplacedText(text.get());
        },
        text, home.options().focusedInput);
    return entry;
}

}  // namespace velra
