#pragma once
// Adult sites are refused: a host list bundled with the application ("adult-domains", type
// "hosts") is read once into a set, and an address whose host or any parent domain of it is
// listed counts as adult.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velra {

class AdultHostSet {
public:
    AdultHostSet() = default;

    // Reads a hosts-format text: lines of "0.0.0.0" or "127.0.0.1" followed by host names.
    // Every other line is skipped; names without a "." and "#" comments add nothing.
    static AdultHostSet parse(std::string_view text);

    bool contains(std::string_view host) const;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void insert(std::string_view host);
    // Room for n hosts without growing.
    void reserve(std::size_t n);

private:
    // The names lie end to end in one buffer and an open-addressed table points into it: tens of
    // thousands of short names cost a third of what one allocation per name would.
    struct Slot {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;  // 0: empty slot (every stored name holds a ".")
    };
    std::size_t slotOf(std::string_view host) const;  // its slot, or the empty one where it would go
    std::string_view nameAt(const Slot& slot) const { return std::string_view(names_).substr(slot.offset, slot.length); }
    void rehash(std::size_t slotCount);

    std::string names_;
    std::vector<Slot> slots_;  // a power of two long, at most three quarters full
    std::size_t count_ = 0;
};

// The bundled list, parsed on first use (thread-safe) and never changed afterwards. A missing,
// unreadable or non-UTF-8 resource gives an empty set.
const AdultHostSet& adultHostSet();

// Builds the bundled set on a worker thread of its own, so the first check on the main thread
// finds it ready instead of parsing tens of thousands of hosts there. Called once at launch; a
// check that comes before the worker is done waits for it.
void prepareAdultHostSet();

// The set when it can be read without waiting (the worker is done, or tests replaced it), else
// null. For the main thread, which must never wait for the parse.
const AdultHostSet* adultHostSetIfReady();

// Runs `ready` on the main context once adultHostSetIfReady() is non-null: at once when it
// already is, else on a later turn after the worker finishes (starting it if nobody has).
void whenAdultHostSetReady(std::function<void()> ready);

// A fresh set read from the bundled list: the work of the first use (benchmarks measure it).
AdultHostSet loadBundledAdultHostSet();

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
// Tests only: while held, adultHostSetIfReady() gives null as if the worker were still parsing;
// releasing it runs what waits, as the worker finishing would.
void holdAdultHostSetForTesting(bool held);

}  // namespace velra
