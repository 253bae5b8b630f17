#pragma once
// Where the website surface keeps its website data, as the profile's browsing data sees it: the
// records by domain and their removal.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velra {

// One record of a website data store: the domain the store names it by, and the store's own
// handle to it.
struct WebsiteDataRecord {
    std::string displayName;
    std::shared_ptr<void> handle;
};

// Where website data lives. Both calls answer once, on the main loop.
class WebsiteDataStore {
public:
    virtual ~WebsiteDataStore() = default;
    virtual void fetchRecords(std::function<void(std::vector<WebsiteDataRecord>)> completion) = 0;
    // `completion(false)` when the store could not remove the data.
    virtual void removeData(const std::vector<WebsiteDataRecord>& records, std::function<void(bool)> completion) = 0;
};

// The persistent store of the website surface (WebsiteDataManagerStore.cpp).
std::shared_ptr<WebsiteDataStore> websiteSurfaceDataStore();

}  // namespace velra
