// Addresses any program can hand Velra through its URL scheme. With no sign-in waiting, every one
// is refused and the stored defaults stay as they were, byte for byte; the code read from a
// callback is what the rules allow.

#include <cstdlib>
#include <fstream>

#include "FuzzSupport.h"
#include "account/IncomingURL.h"
#include "account/SignIn.h"
#include "core/Text.h"
#include "core/UserDefaults.h"

using namespace velra;

namespace {

std::filesystem::path defaultsFile() { return fuzz::scratchFolder() / "config" / "velra" / "defaults.json"; }

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    // The refusals are printed lines.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    setenv("XDG_CONFIG_HOME", (fuzz::scratchFolder() / "config").c_str(), 1);
    std::filesystem::create_directories(defaultsFile().parent_path());
    std::ofstream(defaultsFile()) << R"({"velra.activeAccountID": "0B7C1C5E-7A5B-4B7E-9F59-3D2C6F1E8A10", "velra.didEnterHome": true})";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(fuzz::asText(data, size));
    if (auto code = loginCallbackCode(url)) {
        FUZZ_CHECK(url.size() <= kMaxLoginCallbackLength);
        FUZZ_CHECK(!code->empty());
        for (char c : *code) FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
    }

    const std::string before = readFile(defaultsFile());
    FUZZ_CHECK(!isSignInPending());
    handleIncomingURL({url});
    handleIncomingURL({url, "com.lomex.velra://login-callback?code=second"});
    UserDefaults::standard().flush();
    FUZZ_CHECK(readFile(defaultsFile()) == before);
    FUZZ_CHECK(!isSignInPending());
    fuzz::drainMainContext();
    return 0;
}
