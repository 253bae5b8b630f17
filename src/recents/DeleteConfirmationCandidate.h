#pragma once
// What the slide-to-delete sheet shows and confirms. Whoever opens the sheet fills it in, the
// confirm action included.

#include <functional>
#include <string>

#include "core/Image.h"
#include "core/Uuid.h"

namespace velra {

struct DeleteConfirmationCandidate {
    Uuid id;
    ImageRef image;
    std::string title;
    std::string detail;
    std::string previewTitle;
    std::string previewName;
    bool showsSourceThumbnail = false;
    std::function<void()> confirm;
};

}  // namespace velra
