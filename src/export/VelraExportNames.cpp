#include "export/VelraExportNames.h"

#include "capture/VelraShotsStorage.h"

namespace velra {

// The pieces keep their own spaces: "Demo: final" gives "Demo  final".
std::string sanitisedExportName(std::string_view title) {
    return sanitizedFileTitle(title, 80, "Velra export", false);
}

std::string exportFileName(std::string_view sessionTitle, int index, std::size_t pageCount, std::string_view extension) {
    std::string name = sanitisedExportName(sessionTitle);
    if (pageCount >= 2) name += " \u2013 " + std::to_string(index + 1);
    return name + "." + std::string(extension);
}

}  // namespace velra
