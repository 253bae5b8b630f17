#pragma once
// What the slide-to-delete sheet shows and confirms. Whoever opens the sheet fills it in, the
// confirm action included.

#include <algorithm>
#include <functional>
#include <string>

#include "core/Geometry.h"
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

    // The preview card's thumbnail frame, from the picture's size (a side of 1 or less counts as 1):
    // a source thumbnail 102 high and at most 200 wide (cropped to fill), a screenshot fitted into
    // 157 × 102.
    Size previewSize() const { return previewSize(image.pixelWidth(), image.pixelHeight(), presentsSourceThumbnail); }
    static Size previewSize(double width, double height, bool presentsSourceThumbnail) {
        const double w = width > 1 ? width : 1, h = height > 1 ? height : 1;
        if (presentsSourceThumbnail) return {std::min(w * 102 / h, 200.0), 102};
        const double s = std::min(157 / w, 102 / h);
        return {w * s, h * s};
    }
};

}  // namespace velra
