/*
 * Maps a key press to a command of the presentation window, or to nothing when the press is not
 * one of its own.
 */
#include "presentation/PresentationKeyEquivalents.h"

#include <gdk/gdkkeysyms.h>

namespace velra {

namespace {
bool isQ(unsigned keyval) { return keyval == GDK_KEY_q || keyval == GDK_KEY_Q; }

std::optional<PresentationArrowKey> arrowOf(unsigned keyval) {
    switch (keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: return PresentationArrowKey::left;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: return PresentationArrowKey::right;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down: return PresentationArrowKey::down;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: return PresentationArrowKey::up;
        default: return std::nullopt;
    }
}
}  // namespace

// Q is tested against both keyvals, arrows against the typed one alone. On a Cyrillic layout
// keyval is a Cyrillic letter while baseKeyval can still be q, which gives stop.
std::optional<PresentationKeyEquivalent> presentationKeyEquivalent(unsigned keyval, unsigned baseKeyval, bool control) {
    using Action = PresentationKeyEquivalent::Action;
    if (!control) return std::nullopt;
    if (isQ(keyval) || isQ(baseKeyval)) return PresentationKeyEquivalent{Action::stop};
    if (auto arrow = arrowOf(keyval)) return PresentationKeyEquivalent{Action::nudge, *arrow};
    return std::nullopt;
}

}  // namespace velra
