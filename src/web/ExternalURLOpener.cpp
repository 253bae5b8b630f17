/*
 * Launches an address with the desktop's default application, after cutting a mailto: address down
 * to a few headers. openURLExternally filters before it looks at the test hook, so a test opener
 * receives the same address the desktop would. The two hooks live in function-local statics and
 * are set together; a set opener is what turns both the launch and the scheme query away from the
 * desktop.
 */
#include "web/ExternalURLOpener.h"

#include <gio/gio.h>

#include <array>
#include <string_view>

#include "core/Log.h"
#include "core/Text.h"

namespace velra {

namespace {
std::function<void(const std::string&)>& testingOpener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}
std::function<bool(const std::string&)>& testingSchemes() {
    static std::function<bool(const std::string&)> schemes;
    return schemes;
}
bool isKeptMailHeader(std::string_view encodedName) {
    // Compared decoded, so "%61ttach" cannot pass for something else.
    const std::string name(encodedName);
    char* decoded = g_uri_unescape_string(name.c_str(), nullptr);
    // A malformed escape such as "%zz" decodes to null, and the header is then dropped.
    if (!decoded) return false;
    std::string lower = text::lowercased(decoded);
    g_free(decoded);
    static constexpr std::array<std::string_view, 5> kept{"to", "cc", "bcc", "subject", "body"};
    for (auto k : kept)
        if (lower == k) return true;
    return false;
}

}  // namespace

std::string safeMailtoURL(const std::string& url) {
    const char* scheme = g_uri_peek_scheme(url.c_str());
    // GLib gives the scheme in lower case, so "MAILTO:" is filtered too; text without a scheme
    // comes back unchanged.
    if (!scheme || std::string_view(scheme) != "mailto") return url;
    std::string_view rest(url);
    // A fragment means nothing to a mail client.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const auto question = rest.find('?');
    if (question == std::string_view::npos) return std::string(rest);
    std::string result(rest.substr(0, question));
    std::string_view query = rest.substr(question + 1);
    // Becomes "&" once a header is kept, so the first survivor follows "?" wherever it stood:
    // "mailto:a?attach=f&cc=b&body=hi" gives "mailto:a?cc=b&body=hi". With none kept, no "?" is
    // left behind.
    char separator = '?';
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Without "=" the whole pair is the name. Only the name is decoded for the check; the pair
        // is copied as written, so its escapes stay intact.
        const std::string_view name = pair.substr(0, pair.find('='));
        if (name.empty() || !isKeptMailHeader(name)) continue;
        result += separator;
        result += pair;
        separator = '&';
    }
    return result;
}

bool openURLExternally(const std::string& given) {
    const std::string url = safeMailtoURL(given);
    if (testingOpener()) {
        testingOpener()(url);
        return true;
    }
    GError* error = nullptr;
    // Work the user did not ask us to report on fails silently; a line in the log helps support.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        Logger::general().notice(std::string("No application opened a link: ") + (error ? error->message : ""));
        g_clear_error(&error);
        return false;
    }
    return true;
}

bool hasDefaultApplicationForScheme(const std::string& scheme) {
    if (testingOpener()) return testingSchemes() ? testingSchemes()(scheme) : true;
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!app) return false;
    // The lookup returns a reference we own; only its existence matters here.
    g_object_unref(app);
    return true;
}

void setExternalURLOpenerForTesting(std::function<void(const std::string&)> opener,
                                    std::function<bool(const std::string&)> handlesScheme) {
    testingOpener() = std::move(opener);
    testingSchemes() = std::move(handlesScheme);
}

}  // namespace velra
