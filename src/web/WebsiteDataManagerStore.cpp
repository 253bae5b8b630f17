// The website surface's website data, listed and removed through its WebKitWebsiteDataManager.

#include <webkit/webkit.h>

#include "web/WebNetworkSessions.h"
#include "web/WebsiteDataStore.h"

namespace velra {

namespace {

// Turns WebKit's asynchronous calls into the two callbacks of the interface. Each call moves its
// completion to the heap and passes it as the callback's user data, where a unique_ptr takes it
// back, so it is freed after it has run. The callbacks capture nothing of the store, so it may be
// destroyed while a call is under way.
class WebsiteDataManagerStore : public WebsiteDataStore {
public:
    void fetchRecords(std::function<void(std::vector<WebsiteDataRecord>)> completion) override {
        auto* call = new std::function<void(std::vector<WebsiteDataRecord>)>(std::move(completion));
        webkit_website_data_manager_fetch(
            manager(), WEBKIT_WEBSITE_DATA_ALL, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(std::vector<WebsiteDataRecord>)>> done(
                    static_cast<std::function<void(std::vector<WebsiteDataRecord>)>*>(data));
                GError* error = nullptr;
                GList* list = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
                // A failed fetch gives a null list, so the loop is skipped and the completion gets
                // an empty vector, just as when there is no data.
                g_clear_error(&error);
                std::vector<WebsiteDataRecord> records;
                for (GList* item = list; item; item = item->next) {
                    auto* record = static_cast<WebKitWebsiteData*>(item->data);
                    const char* name = webkit_website_data_get_name(record);
                    // The list's reference moves into the handle.
                    records.push_back({name ? name : "", std::shared_ptr<void>(record, [](void* r) {
                                           webkit_website_data_unref(static_cast<WebKitWebsiteData*>(r));
                                       })});
                }
                // Frees the links only; the references to the records now belong to the handles.
                g_list_free(list);
                (*done)(std::move(records));
            },
            call);
    }

    void removeData(const std::vector<WebsiteDataRecord>& records, std::function<void(bool)> completion) override {
        GList* list = nullptr;
        // Prepending avoids walking the list for each record; the reverse below restores the
        // caller's order. The pointers are borrowed from the handles.
        for (const auto& record : records) list = g_list_prepend(list, record.handle.get());
        list = g_list_reverse(list);
        struct Call {
            std::function<void(bool)> done;
            std::vector<WebsiteDataRecord> records;  // keeps the handles alive while WebKit works
        };
        auto* call = new Call{std::move(completion), records};
        webkit_website_data_manager_remove(
            manager(), WEBKIT_WEBSITE_DATA_ALL, list, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GError* error = nullptr;
                const bool removed =
                    webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
                g_clear_error(&error);
                call->done(removed);
            },
            call);
        // The links are ours to free, while the records stay owned by their handles.
        g_list_free(list);
    }

private:
    // Looked up for each call, so the store keeps no pointer into the session.
    static WebKitWebsiteDataManager* manager() {
        return webkit_network_session_get_website_data_manager(websiteNetworkSession());
    }
};

}  // namespace

std::shared_ptr<WebsiteDataStore> websiteSurfaceDataStore() { return std::make_shared<WebsiteDataManagerStore>(); }

}  // namespace velra
