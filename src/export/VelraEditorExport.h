#pragma once
// The choices of an editor export and the editor window's result notice.

#include <string>

namespace velra {

enum class VelraEditorExportKind {
    separateImages,  // one file per page
    groupedPDF,      // one PDF of the pages
};

enum class VelraEditorExportScope {
    current,  // the page centred in the preview strip
    all,      // every editor page
};

enum class VelraEditorExportImageFormat { png, jpeg };

// Shown at the top of the editor window for a while after an editor action.
struct VelraEditorExportNotice {
    std::string message;
    bool isSuccess = true;
    bool operator==(const VelraEditorExportNotice&) const = default;
};

}  // namespace velra
