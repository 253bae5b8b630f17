#pragma once
// One page of the viewer and editor: a screenshot of a session, or a duplicate of another page.
// Fixed once made. The picture is a source, decoded only when something draws or exports it, so
// opening a session of hundreds of screenshots decodes nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "core/Geometry.h"
#include "core/ImageSource.h"
#include "core/Uuid.h"

namespace velra {

struct VelraQuickViewerItem {
    // The screenshot's id for an original page; a fresh one for a duplicate.
    Uuid id;
    // What the page shows; its pixel size is the screenshot's.
    ImageSource image;
    // The screenshot's file, when it has one.
    std::optional<std::filesystem::path> fileURL;
    // The title of the session the page belongs to (export names, page actions).
    std::string sessionTitle;

    // A page of its own (a fresh id) showing the same picture, file and title.
    VelraQuickViewerItem duplicated() const {
        VelraQuickViewerItem copy = *this;
        copy.id = Uuid::generate();
        return copy;
    }
    // The picture's size in points (a screenshot's points are its pixels).
    Size pictureSize() const { return {double(image.pixelWidth()), double(image.pixelHeight())}; }
};

}  // namespace velra
