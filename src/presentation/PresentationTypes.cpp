/*
 * Turns the loading kinds and tutorial steps into fixed names; the views point at string literals,
 * so they stay valid.
 */
#include "presentation/PresentationTypes.h"

namespace velra {

std::string_view toString(PresentationLoadingKind kind) {
    switch (kind) {
        case PresentationLoadingKind::image: return "image";
        case PresentationLoadingKind::website: return "website";
        case PresentationLoadingKind::figma: return "figma";
    }
    // Reached only by a value outside the enumerators, which is then named like the first one.
    return "image";
}

std::string_view toString(PresentationTutorialStep step) {
    switch (step) {
        case PresentationTutorialStep::capture: return "capture";
        case PresentationTutorialStep::close: return "close";
        case PresentationTutorialStep::move: return "move";
    }
    return "capture";
}

}  // namespace velra
