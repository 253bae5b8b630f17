#pragma once
// The profile's browsing data: the website data records of the presented websites' store grouped
// by domain, each with the last time a page of it was shown, the domains the user selected and
// their removal. Main thread only; the store answers through callbacks on the main loop.
//
// Visit times come from kWebsiteDataLastVisitsKey (WebsiteVisitRecord.h): a host matches a domain
// when it is the domain or ends with "." followed by it.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Observable.h"
#include "web/WebsiteDataStore.h"

namespace velra {

class UserDefaults;

bool hostMatchesDomain(std::string_view host, std::string_view domain);

class VelraBrowsingDataSelection {
public:
    struct Entry {
        std::string id;  // the domain, lower case
        std::vector<WebsiteDataRecord> records;
        std::optional<double> lastVisited;  // seconds since 1970
        std::string sortKey;                // the id's collation key for file-name order, made once
    };

    // The outcome of a clearing: how many domains were cleared (0 when nothing was selected or the
    // store failed), and whether the store failed.
    struct ClearResult {
        int clearedCount = 0;
        bool failed = false;
    };

    // No store: the website surface's own.
    VelraBrowsingDataSelection(std::shared_ptr<WebsiteDataStore> store, UserDefaults& defaults);
    VelraBrowsingDataSelection(const VelraBrowsingDataSelection&) = delete;
    VelraBrowsingDataSelection& operator=(const VelraBrowsingDataSelection&) = delete;

    Observable<std::vector<Entry>> entries;
    Observable<std::set<std::string>> selectedDomains;
    Observable<bool> isLoading{false};

    // Lists the store again; only the newest of overlapping reloads publishes, then selects all.
    void reload(std::function<void()> done = {});
    // Removes the selected domains' data, forgets their visits and drops their entries. Nothing
    // changes when the store fails.
    void clearSelectedData(std::function<void(ClearResult)> done);
    std::vector<WebsiteDataRecord> selectedRecords() const;

    // The checklist's toggle.
    void setSelected(const std::string& domain, bool selected);
    bool isSelected(const std::string& domain) const { return selectedDomains.get().count(domain) > 0; }

    // Grouped by lower-cased display name, groups and records in store order.
    static std::vector<Entry> makeEntries(const std::vector<WebsiteDataRecord>& records, const UserDefaults& defaults);
    // Latest visit first; equal visits (and no visits, which go last) in file-name order.
    static bool entryPrecedes(const Entry& a, const Entry& b);
    static std::string sortKey(const std::string& id);

private:
    std::shared_ptr<WebsiteDataStore> store_;
    UserDefaults& defaults_;
    unsigned long loadGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~VelraBrowsingDataSelection() { *alive_ = false; }
};

}  // namespace velra
