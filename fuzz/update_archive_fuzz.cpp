// Update archives are checked by their signature before unpacking, but the unpacker must hold on
// its own: whatever the archive holds, nothing is written outside the staging folder, no link in
// it points outside, and no special or set-id file lands.

#include <sys/stat.h>

#include <fstream>

#include "FuzzSupport.h"
#include "updates/engine/UpdateArchive.h"

using namespace velra;
using namespace velra::updates;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path root = fuzz::scratchFolder();
    fuzz::emptyFolder(root);
    const fs::path archive = root / "update.archive", staging = root / "staging";
    {
        std::ofstream out(archive, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    fs::create_directory(staging);
    UnpackOptions options;
    options.maxEntries = 200;
    options.maxBytes = 8 << 20;
    unpackUpdateArchive(archive, staging, options);

    // Nothing beside the archive and the staging folder.
    for (const auto& entry : fs::directory_iterator(root))
        FUZZ_CHECK(entry.path() == archive || entry.path() == staging);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(staging, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        struct stat st {};
        FUZZ_CHECK(::lstat(it->path().c_str(), &st) == 0);
        FUZZ_CHECK(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
        FUZZ_CHECK(!(st.st_mode & (S_ISUID | S_ISGID)));
        if (S_ISLNK(st.st_mode)) {
            const std::string relative = fs::relative(it->path(), staging).string();
            FUZZ_CHECK(symlinkStaysInside(relative, fs::read_symlink(it->path()).string()));
        }
    }

    // Entry paths, read as text: a safe path is relative and plain.
    const std::string_view text = fuzz::asText(data, std::min<std::size_t>(size, 4096));
    if (const auto safe = safeEntryPath(text)) {
        FUZZ_CHECK(!safe->empty() && safe->front() != '/');
        FUZZ_CHECK(safe->find('\0') == std::string::npos);
        for (const auto& part : fs::path(*safe)) FUZZ_CHECK(part != ".." && part != ".");
        FUZZ_CHECK(safeEntryPath(*safe) == safe);
    }
    return 0;
}
