#pragma once
// The look of the presentation views: one style sheet for the display, installed on first use.

namespace velra {

void installPresentationStyle();

}  // namespace velra
