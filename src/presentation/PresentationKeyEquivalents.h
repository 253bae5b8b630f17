#pragma once
// The presentation window's own keys: Ctrl+Q (with or without Shift) stops the presentation,
// Ctrl+arrow nudges the window; everything else goes on to the presented content.

#include <optional>

#include "presentation/PresentationTypes.h"

namespace velra {

struct PresentationKeyEquivalent {
    enum class Action { stop, nudge };
    Action action;
    PresentationArrowKey arrow = PresentationArrowKey::left;
    bool operator==(const PresentationKeyEquivalent&) const = default;
};

// keyval: the key as typed; baseKeyval: the same key in the first layout group without modifiers
// (so Ctrl+Q still works while a non-Latin layout is active). control: Ctrl is held.
std::optional<PresentationKeyEquivalent> presentationKeyEquivalent(unsigned keyval, unsigned baseKeyval, bool control);

}  // namespace velra
