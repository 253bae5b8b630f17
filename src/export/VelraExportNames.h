#pragma once
// Names of exported files: the session title cleaned for a file name, with the page's number when
// the editor holds several pages.

#include <string>
#include <string_view>

namespace velra {

// The title cleaned as session folder titles are (sanitizedFileTitle), at most 80 characters;
// "Velra export" when nothing is left.
std::string sanitisedExportName(std::string_view title);

// "<clean title>.<extension>", or "<clean title> – <index + 1>.<extension>" when the editor holds
// two or more pages: the number is the page's place among all of them, whatever is exported.
std::string exportFileName(std::string_view sessionTitle, int index, std::size_t pageCount, std::string_view extension);

}  // namespace velra
