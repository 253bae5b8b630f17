// The signed-in account's records as the defaults file holds them, whatever another version or a
// hand edit left there: the name, the profile image and the member-since date read without
// failing, and what they give is what the rules allow.

#include <cmath>
#include <fstream>

#include "FuzzSupport.h"
#include "account/AccountRecords.h"
#include "core/Url.h"
#include "core/UserDefaults.h"

using namespace velra;

namespace {

constexpr const char* kAccount = "0B7C1C5E-7A5B-4B7E-9F59-3D2C6F1E8A10";

std::filesystem::path defaultsFile() { return fuzz::scratchFolder() / "config" / "velra" / "defaults.json"; }

void checkImageURL(const std::optional<std::string>& text) {
    if (!text) return;
    auto url = Url::parse(*text);
    FUZZ_CHECK(url);
    // The chosen image's file, or the provider's avatar over https (no loopback backend here).
    if (url->isFile()) {
        std::error_code ec;
        FUZZ_CHECK(std::filesystem::exists(url->filePath(), ec));
    } else {
        FUZZ_CHECK(url->scheme() == "https" && !url->host().empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    setenv("XDG_CONFIG_HOME", (fuzz::scratchFolder() / "config").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::emptyFolder(defaultsFile().parent_path());
    std::ofstream(defaultsFile(), std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    UserDefaults::resetStandardForTesting();

    (void)storedAccountName(kAccount);
    checkImageURL(profileImageURL(kAccount));
    checkImageURL(activeAccountProfileImageURL());
    const double since = activeAccountMemberSinceDate();
    FUZZ_CHECK(std::isfinite(since));
    // Asked again, the date is the same: a missing or damaged one was stored the first time.
    // (Without an active account it is simply now.)
    if (UserDefaults::standard().stringValue(accountkeys::kActiveAccountID))
        FUZZ_CHECK(activeAccountMemberSinceDate() == since);
    UserDefaults::resetStandardForTesting();
    fuzz::drainMainContext();
    return 0;
}
