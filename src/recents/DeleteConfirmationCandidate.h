#pragma once
// What the slide-to-delete sheet shows and confirms. Whoever opens the sheet fills it in, the
// confirm action included.

#include <functional>
#include <string>

#include "core/ImageSource.h"
#include "core/Uuid.h"

namespace velra {

struct DeleteConfirmationCandidate {
    Uuid id;
    ImageSource image;
    std::string title;
    std::string detail;
    std::string previewTitle;
    std::string previewName;
    bool presentsSourceThumbnail = false;
    std::function<void()> confirm;
};

}  // namespace velra
