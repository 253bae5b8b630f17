/*
 * Groups a store's website data records into one entry per domain, dates each entry from the saved
 * host visits, and keeps the selection that decides what a clearing removes. A reload empties the
 * selection, fetches, groups, sorts and then publishes the entries with all of them selected. A
 * clearing takes the records of the selected entries, and once the store confirms their removal it
 * rewrites the saved visits and trims both lists. Both answers arrive in callbacks that share a
 * liveness flag with the object.
 */
#include "account/VelraBrowsingDataSelection.h"

#include <glib.h>

#include <algorithm>
#include <map>

#include "core/Text.h"
#include "core/UserDefaults.h"
#include "presentation/WebsiteVisitRecord.h"

namespace velra {

namespace {

// The whole dictionary, or nothing when it is missing or any value is not a number.
nlohmann::json lastVisits(const UserDefaults& defaults) {
    auto stored = defaults.object(kWebsiteDataLastVisitsKey);
    if (!stored || !stored->is_object()) return nlohmann::json::object();
    // One bad value discards the whole dictionary, so callers can read each time as a double
    // unchecked.
    for (const auto& [host, time] : stored->items())
        if (!time.is_number()) return nlohmann::json::object();
    return *stored;
}

}  // namespace

bool hostMatchesDomain(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    // The length test comes first so that the index of the dot cannot wrap below zero. For
    // "example.com", "a.example.com" has '.' at index 1 and matches; "notexample.com" has 't' at
    // index 2 and does not.
    return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

VelraBrowsingDataSelection::VelraBrowsingDataSelection(std::shared_ptr<WebsiteDataStore> store, UserDefaults& defaults)
    : store_(store ? std::move(store) : websiteSurfaceDataStore()), defaults_(defaults) {}

std::string VelraBrowsingDataSelection::sortKey(const std::string& id) {
    // The key orders digit runs by value, so "site2.com" sorts before "site10.com". GLib allocates
    // it, hence the copy before g_free.
    gchar* key = g_utf8_collate_key_for_filename(id.c_str(), static_cast<gssize>(id.size()));
    std::string result = key ? key : "";
    g_free(key);
    return result;
}

std::vector<VelraBrowsingDataSelection::Entry> VelraBrowsingDataSelection::makeEntries(
    const std::vector<WebsiteDataRecord>& records, const UserDefaults& defaults) {
    std::vector<Entry> entries;
    std::map<std::string, std::size_t> indexOf;
    for (const auto& record : records) {
        const std::string id = text::lowercased(record.displayName);
        // A new id maps to the slot about to be pushed; a repeated one keeps its first index.
        // "Example.com", "other.org", "example.com" give two entries, the first holding two
        // records.
        auto [it, isNew] = indexOf.emplace(id, entries.size());
        if (isNew) entries.push_back(Entry{id, {}, std::nullopt, sortKey(id)});
        entries[it->second].records.push_back(record);
    }
    const nlohmann::json visits = lastVisits(defaults);
    for (auto& entry : entries) {
        for (const auto& [host, time] : visits.items()) {
            // One host can date several entries: "a.b.com" counts for both "a.b.com" and "b.com".
            if (!hostMatchesDomain(host, entry.id)) continue;
            const double t = time.get<double>();
            if (!entry.lastVisited || t > *entry.lastVisited) entry.lastVisited = t;
        }
    }
    return entries;
}

bool VelraBrowsingDataSelection::entryPrecedes(const Entry& a, const Entry& b) {
    if (a.lastVisited.has_value() != b.lastVisited.has_value()) return a.lastVisited.has_value();
    // Past the first test both have a visit or neither has, so dereferencing b is sound.
    if (a.lastVisited && *a.lastVisited != *b.lastVisited) return *a.lastVisited > *b.lastVisited;
    return a.sortKey < b.sortKey;
}

void VelraBrowsingDataSelection::reload(std::function<void()> done) {
    const unsigned long generation = ++loadGeneration_;
    isLoading = true;
    selectedDomains = std::set<std::string>{};
    store_->fetchRecords([this, alive = alive_, generation, done = std::move(done)](std::vector<WebsiteDataRecord> records) {
        // Checked before any member is touched; after destruction even `done` is not called.
        if (!*alive) return;
        // With reloads 1 and 2 overlapping, answer 1 finds the counter at 2 and publishes nothing,
        // yet its `done` still runs.
        if (generation == loadGeneration_) {
            auto fresh = makeEntries(records, defaults_);
            std::stable_sort(fresh.begin(), fresh.end(), entryPrecedes);
            std::set<std::string> all;
            for (const auto& entry : fresh) all.insert(entry.id);
            entries = std::move(fresh);
            selectedDomains = std::move(all);
            // Cleared last, so the entries and selection are already in place when loading ends.
            isLoading = false;
        }
        if (done) done();
    });
}

std::vector<WebsiteDataRecord> VelraBrowsingDataSelection::selectedRecords() const {
    std::vector<WebsiteDataRecord> records;
    for (const auto& entry : entries.get())
        if (isSelected(entry.id)) records.insert(records.end(), entry.records.begin(), entry.records.end());
    return records;
}

void VelraBrowsingDataSelection::setSelected(const std::string& domain, bool selected) {
    if (selected == isSelected(domain)) return;
    const auto& list = entries.get();
    // Only a listed domain can be selected.
    if (selected && std::none_of(list.begin(), list.end(), [&](const Entry& e) { return e.id == domain; })) return;
    auto domains = selectedDomains.get();
    if (selected) domains.insert(domain);
    else domains.erase(domain);
    selectedDomains = std::move(domains);
}

void VelraBrowsingDataSelection::clearSelectedData(std::function<void(ClearResult)> done) {
    // Copied now, because the selection may change before the store answers; only these domains
    // are forgotten.
    const std::set<std::string> cleared = selectedDomains.get();
    const auto records = selectedRecords();
    if (records.empty()) {
        if (done) done({});
        return;
    }
    store_->removeData(records, [this, alive = alive_, cleared, done = std::move(done)](bool removed) {
        if (!*alive) return;
        // A failed removal leaves the data in place: the list and the visits stay as they were.
        if (!removed) {
            if (done) done({0, true});
            return;
        }
        nlohmann::json kept = nlohmann::json::object();
        // Read at completion, so visits saved during the removal are kept unless they belong to a
        // cleared domain.
        const nlohmann::json visits = lastVisits(defaults_);
        for (const auto& visit : visits.items()) {
            const std::string& host = visit.key();
            const bool outside = std::none_of(cleared.begin(), cleared.end(),
                                              [&host](const std::string& d) { return hostMatchesDomain(host, d); });
            if (outside) kept[host] = visit.value();
        }
        defaults_.set(kWebsiteDataLastVisitsKey, std::move(kept));
        // Starts from the current entries, which a reload may have replaced meanwhile.
        auto remaining = entries.get();
        std::erase_if(remaining, [&cleared](const Entry& e) { return cleared.count(e.id) > 0; });
        entries = std::move(remaining);
        auto domains = selectedDomains.get();
        for (const auto& d : cleared) domains.erase(d);
        selectedDomains = std::move(domains);
        // Counts domains, not records.
        if (done) done({static_cast<int>(cleared.size()), false});
    });
}

}  // namespace velra
