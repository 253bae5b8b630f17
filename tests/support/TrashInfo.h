#pragma once
// The freedesktop Trash as tests read it: where an item in it came from.

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velra::testing {

// The "Path=" of a Trash info file, unescaped; empty when there is none.
inline std::string trashInfoPath(const std::filesystem::path& info) {
    std::ifstream in(info);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Path=", 0) == 0) {
            char* raw = g_uri_unescape_string(line.c_str() + 5, nullptr);
            std::string path = raw ? raw : "";
            g_free(raw);
            return path;
        }
    return {};
}

}  // namespace velra::testing
