#include "web/AdultSiteGuard.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/Text.h"

extern "C" GResource* velra_get_resource(void);

namespace velra {

namespace {

constexpr const char* kAdultDomainsResource = "/com/lomex/velra/data/adult-domains.hosts";
constexpr std::size_t kReservedHosts = 80000;

// Decodes one code point of valid UTF-8 at `i`, advancing `i`.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t c = b0 & (0xFF >> (length + 1));
    for (int k = 1; k < length && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += length;
    return c;
}

// Line ends as the platform's newline character set: LF, VT, FF, CR, NEL, LS, PS (CR LF is two
// breaks around an empty line, which is dropped anyway).
bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// White space within a line: tab and the Unicode space separators.
bool isFieldSeparator(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

void lowercaseInto(std::string_view s, std::string& out) {
    if (!isAscii(s)) {
        out = text::lowercased(s);
        return;
    }
    out.assign(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string lowercasedName(std::string_view s) {
    std::string out;
    lowercaseInto(s, out);
    return out;
}

bool isLowercaseAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
    return true;
}

void addLine(AdultHostSet& set, const std::vector<std::string_view>& fields, std::string& scratch) {
    if (fields.size() < 2) return;
    if (fields[0] != "0.0.0.0" && fields[0] != "127.0.0.1") return;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        std::string_view name = fields[i];
        if (!isLowercaseAscii(name)) {
            lowercaseInto(name, scratch);
            name = scratch;
        }
        if (name.empty() || name.front() == '#' || name.find('.') == std::string_view::npos) continue;
        set.insert(name);
    }
}

}  // namespace

AdultHostSet loadBundledAdultHostSet() {
    GBytes* bytes = g_resource_lookup_data(velra_get_resource(), kAdultDomainsResource, G_RESOURCE_LOOKUP_FLAGS_NONE,
                                           nullptr);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    AdultHostSet set = AdultHostSet::parse(std::string_view(data ? data : "", size));
    g_bytes_unref(bytes);
    return set;
}

std::size_t AdultHostSet::slotOf(std::string_view host) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>{}(host) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.length == 0 || nameAt(slot) == host) return i;
    }
}

bool AdultHostSet::contains(std::string_view host) const {
    if (count_ == 0 || host.empty()) return false;
    return slots_[slotOf(host)].length != 0;
}

void AdultHostSet::rehash(std::size_t slotCount) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slotCount));
    for (const Slot& slot : old)
        if (slot.length != 0) slots_[slotOf(nameAt(slot))] = slot;
}

void AdultHostSet::reserve(std::size_t n) {
    std::size_t slotCount = 16;
    while (slotCount / 4 * 3 < n) slotCount *= 2;
    if (slotCount > slots_.size()) rehash(slotCount);
}

void AdultHostSet::insert(std::string_view host) {
    if (host.empty() || names_.size() + host.size() > UINT32_MAX) return;
    if ((count_ + 1) > slots_.size() / 4 * 3) reserve(count_ + 1);
    const std::size_t i = slotOf(host);
    if (slots_[i].length != 0) return;
    slots_[i] = Slot{static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(host.size())};
    names_.append(host);
    ++count_;
}

AdultHostSet AdultHostSet::parse(std::string_view text) {
    AdultHostSet set;
    if (!text::isValidUtf8(text)) return set;
    // A listed host takes a line of at least ten bytes ("0.0.0.0 a.b"): a short text needs no more.
    set.reserve(std::min<std::size_t>(kReservedHosts, text.size() / 10 + 1));
    set.names_.reserve(text.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    std::vector<std::string_view> fields;
    std::string scratch;  // one buffer for the names that need lower-casing
    std::size_t fieldStart = std::string_view::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        const auto byte = static_cast<unsigned char>(text[i]);
        // Most of a list is plain ASCII names: they skip the decoding.
        if (byte > 0x20 && byte < 0x80) {
            if (fieldStart == std::string_view::npos) fieldStart = at;
            ++i;
            continue;
        }
        const char32_t c = nextCodePoint(text, i);
        const bool lineBreak = isLineBreak(c);
        if (lineBreak || isFieldSeparator(c)) {
            if (fieldStart != std::string_view::npos) fields.push_back(text.substr(fieldStart, at - fieldStart));
            fieldStart = std::string_view::npos;
            if (lineBreak) {
                addLine(set, fields, scratch);
                fields.clear();
            }
        } else if (fieldStart == std::string_view::npos) {
            fieldStart = at;
        }
    }
    if (fieldStart != std::string_view::npos) fields.push_back(text.substr(fieldStart));
    addLine(set, fields, scratch);
    set.names_.shrink_to_fit();
    return set;
}

namespace {

std::atomic<const AdultHostSet*> gTestingHosts{nullptr};
std::atomic<const AdultHostSet*> gBundledReady{nullptr};
std::atomic<bool> gHeldForTesting{false};

std::mutex gWaitingMutex;
std::vector<std::function<void()>> gWaiting;  // guarded by gWaitingMutex

const AdultHostSet& bundledHostSet() {
    static std::once_flag once;
    static AdultHostSet* bundled = nullptr;
    std::call_once(once, [] {
        bundled = new AdultHostSet(loadBundledAdultHostSet());
        gBundledReady.store(bundled);
    });
    return *bundled;
}

// On the main context: runs what waited for the set, unless it is (again) not ready.
gboolean runWaiting(gpointer) {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(gWaitingMutex);
        if (!adultHostSetIfReady()) return G_SOURCE_REMOVE;
        ready.swap(gWaiting);
    }
    for (auto& callback : ready) callback();
    return G_SOURCE_REMOVE;
}

void scheduleWaiting() { g_idle_add_full(G_PRIORITY_DEFAULT, runWaiting, nullptr, nullptr); }

}  // namespace

const AdultHostSet& adultHostSet() {
    if (const AdultHostSet* testing = gTestingHosts.load()) return *testing;
    return bundledHostSet();
}

const AdultHostSet* adultHostSetIfReady() {
    if (gHeldForTesting.load()) return nullptr;
    if (const AdultHostSet* testing = gTestingHosts.load()) return testing;
    return gBundledReady.load();
}

void whenAdultHostSetReady(std::function<void()> ready) {
    {
        std::lock_guard lock(gWaitingMutex);
        if (!adultHostSetIfReady()) {
            gWaiting.push_back(std::move(ready));
            ready = nullptr;
        }
    }
    if (ready) {
        ready();
        return;
    }
    prepareAdultHostSet();
}

void prepareAdultHostSet() {
    static std::once_flag started;
    // Detached: the set is never freed, so the thread may still be parsing when the process exits.
    std::call_once(started, [] {
        std::thread([] {
            (void)bundledHostSet();
            scheduleWaiting();
        }).detach();
    });
}

void holdAdultHostSetForTesting(bool held) {
    gHeldForTesting.store(held);
    if (!held) scheduleWaiting();
}

void setAdultHostSetForTesting(const AdultHostSet* hosts) {
    gTestingHosts.store(hosts);
    if (hosts) scheduleWaiting();
}

bool isAdultHost(std::string_view host, const AdultHostSet& hosts) {
    std::string_view candidate = host;
    for (;;) {
        if (hosts.contains(candidate)) return true;
        const std::size_t dot = candidate.find('.');
        if (dot == std::string_view::npos) return false;
        candidate.remove_prefix(dot + 1);
    }
}

bool isAdultURL(std::string_view url, const AdultHostSet& hosts) {
    const std::string text(url);
    gchar* scheme = nullptr;
    gchar* rawHost = nullptr;
    // Split as the address parser splits (escapes kept): decoding every part would refuse an
    // address whose path holds "%00", which then loaded unchecked. The host alone is decoded
    // here, so "%2E" cannot hide a dot.
    if (!g_uri_split(text.c_str(), G_URI_FLAGS_ENCODED, &scheme, nullptr, &rawHost, nullptr, nullptr, nullptr, nullptr,
                     nullptr)) {
        return false;
    }
    if (rawHost) {
        if (gchar* decoded = g_uri_unescape_string(rawHost, nullptr)) {
            g_free(rawHost);
            rawHost = decoded;
        }
    }
    const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    std::string host;
    if (web && rawHost) {
        // Escapes may decode to bytes that are no UTF-8, which GLib's name conversion reads past
        // the end of; such a name loads nowhere and is matched as it is.
        if (isAscii(rawHost) || !g_utf8_validate(rawHost, -1, nullptr)) {
            host = lowercasedName(rawHost);
        } else {
            // An international name is matched in the form the web view will load it in.
            gchar* ascii = g_hostname_to_ascii(rawHost);
            host = lowercasedName(ascii ? ascii : rawHost);
            g_free(ascii);
        }
    }
    g_free(scheme);
    g_free(rawHost);
    if (!web) return false;

    std::string_view trimmed = host;
    while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
    if (trimmed.empty()) return false;
    return isAdultHost(trimmed, hosts);
}

bool isAdultURL(std::string_view url) { return isAdultURL(url, adultHostSet()); }

}  // namespace velra
