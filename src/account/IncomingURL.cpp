#include "account/IncomingURL.h"

#include <glib.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string_view>

#include "account/SignIn.h"
#include "core/Url.h"

namespace velra {

namespace {

void printLine(const char* line) { std::cout << line << std::endl; }

bool isPrintableASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

constexpr const char* kNoCode = "❌ No auth code found in redirect URL";

// Not g_uri_peek_scheme: it interns every scheme it is given, and interned strings are never
// freed, so any program could grow the process with addresses of made-up schemes.
bool hasLoginCallbackScheme(const char* text) {
    std::unique_ptr<char, decltype(&g_free)> scheme(g_uri_parse_scheme(text), g_free);
    return scheme && g_ascii_strcasecmp(scheme.get(), kLoginCallbackScheme) == 0;
}

}  // namespace

std::optional<std::string> loginCallbackCode(const std::string& text) {
    if (text.size() > kMaxLoginCallbackLength) return std::nullopt;
    auto url = Url::parse(text);
    if (!url) return std::nullopt;
    auto items = url->queryItems();
    if (!items) return std::nullopt;
    auto item = std::find_if(items->begin(), items->end(), [](const QueryItem& i) { return i.name == "code"; });
    if (item == items->end() || !item->value || item->value->empty() || !isPrintableASCII(*item->value))
        return std::nullopt;
    return *item->value;
}

bool acceptIncomingArgument(const char* argument) {
    if (!argument || g_utf8_validate(argument, -1, nullptr)) return true;
    if (hasLoginCallbackScheme(argument)) printLine(kNoCode);
    return false;
}

void handleIncomingURL(const std::vector<std::string>& urls) {
    if (urls.empty()) return;
    const std::string& text = urls.front();
    if (!hasLoginCallbackScheme(text.c_str())) return;

    // Nothing longer is a callback of ours, and none is anything but UTF-8: refused before
    // anything reads it.
    if (text.size() > kMaxLoginCallbackLength ||
        !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return printLine(kNoCode);
    auto url = Url::parse(text);
    if (!url || url->host() != kLoginCallbackHost) return printLine(kNoCode);

    switch (deliverLoginCallback(text)) {
        case LoginCallbackMatch::matches: return;  // the flow takes it from here
        case LoginCallbackMatch::mismatch: return printLine("❌ Sign-in callback does not match the sign-in in progress");
        case LoginCallbackMatch::noFlowPending:
            // A code no sign-in on this computer waits for: its verifier is not ours to spend.
            if (!loginCallbackCode(text)) return printLine(kNoCode);
            return printLine("❌ OAuth session exchange failed");
    }
}

}  // namespace velra
