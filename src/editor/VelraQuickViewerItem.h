#pragma once
// One page of the viewer and editor: a screenshot of a session, or a duplicate of another page.
// Fixed once made. The picture is a source, decoded only when something draws or exports it, so
// opening a session of hundreds of screenshots decodes nothing.

#include <filesystem>
#include <optional>
#include <string>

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
};

}  // namespace velra
