#pragma once
// Page scripts of the Figma live preview.

namespace velra {

// Switches off pointer input, selection, dragging and the caret in every frame (user script at
// document start, again at DOMContentLoaded).
extern const char* const previewInteractionLockScript;

// Makes the dark stage around the design transparent so the host's white shows; answers true.
extern const char* const figmaBackgroundNeutralizerScript;

// Answers true when a large render surface is visible, nothing visible is busy and no asset is
// still loading.
extern const char* const figmaReadinessScript;

}  // namespace velra
