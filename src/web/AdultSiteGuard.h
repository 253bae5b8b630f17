#pragma once
// Adult sites are refused: a host list bundled with the application ("adult-domains", type
// "hosts") is read once into a set, and an address whose host or any parent domain of it is
// listed counts as adult.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace velra {

class AdultHostSet {
public:
    AdultHostSet() = default;

    // Reads a hosts-format text: lines of "0.0.0.0" or "127.0.0.1" followed by host names.
    // Every other line is skipped; names without a "." and "#" comments add nothing.
    static AdultHostSet parse(std::string_view text);

    bool contains(std::string_view host) const { return hosts_.find(host) != hosts_.end(); }
    std::size_t size() const { return hosts_.size(); }
    bool empty() const { return hosts_.empty(); }
    void insert(std::string host) { hosts_.insert(std::move(host)); }
    void reserve(std::size_t n) { hosts_.reserve(n); }

private:
    // Lookups take string_view without building a string for every label.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> hosts_;
};

// The bundled list, parsed on first use (thread-safe) and never changed afterwards. A missing,
// unreadable or non-UTF-8 resource gives an empty set.
const AdultHostSet& adultHostSet();

// True for an http or https address whose host, or a parent domain of it, is in `hosts`
// (the host lower-cased and trimmed of "." at both ends: "https://A.B.C./" tests a.b.c, b.c, c).
bool isAdultURL(std::string_view url, const AdultHostSet& hosts);
// The same against the bundled list.
bool isAdultURL(std::string_view url);

// Whether the host (already lower-cased and trimmed) or one of its parent domains is listed.
bool isAdultHost(std::string_view host, const AdultHostSet& hosts);

// Replaces the bundled list for the rest of the process, or restores it with nullptr. Tests only:
// lets a loopback address stand for a listed host.
void setAdultHostSetForTesting(const AdultHostSet* hosts);

}  // namespace velra
