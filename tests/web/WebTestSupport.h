#pragma once
// Display-test helpers for web content: GTK start-up, spinning the main loop until something
// happens, a loopback HTTP server with routes, and a window to show a widget in.

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/AdultSiteGuard.h"

namespace velra::testing {

inline void ensureGtk() {
    static bool done = [] {
        gtk_init();
        Gtk::init_gtkmm_internals();
        return true;
    }();
    (void)done;
}

// Runs the main loop until `done` holds or `seconds` pass; true when it held.
inline bool runUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

inline void spin(double seconds) {
    runUntil([] { return false; }, seconds);
}

// Web processes start slowly when many tests run at once: waits for pages are generous.
inline constexpr double kPageTimeout = 90;

class LoopbackServer {
public:
    struct Response {
        int status = 200;
        std::string contentType = "text/html";
        std::string body;
        std::string location;  // for redirects
        bool hang = false;     // never answer
        std::map<std::string, std::string> headers;
    };

    explicit LoopbackServer(const char* address = "127.0.0.1") {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &LoopbackServer::handle, this, nullptr);
        GSocketAddress* socketAddress = g_inet_socket_address_new_from_string(address, 0);
        GError* error = nullptr;
        const bool ok = soup_server_listen(server_, socketAddress, static_cast<SoupServerListenOptions>(0), &error);
        g_object_unref(socketAddress);
        if (!ok) {
            ADD_FAILURE() << "loopback server: " << (error ? error->message : "");
            g_clear_error(&error);
            return;
        }
        GSList* uris = soup_server_get_uris(server_);
        gchar* base = g_uri_to_string(static_cast<GUri*>(uris->data));
        base_ = base;
        if (!base_.empty() && base_.back() == '/') base_.pop_back();
        g_free(base);
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~LoopbackServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void page(const std::string& path, std::string html) {
        Response r;
        r.body = std::move(html);
        routes_[path] = std::move(r);
    }
    void redirect(const std::string& path, std::string location) {
        Response r;
        r.status = 302;
        r.location = std::move(location);
        routes_[path] = std::move(r);
    }
    void hang(const std::string& path) {
        Response r;
        r.hang = true;
        routes_[path] = std::move(r);
    }
    void set(const std::string& path, Response response) { routes_[path] = std::move(response); }

    std::string url(const std::string& path) const { return base_ + path; }
    int hits(const std::string& path) const {
        auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }
    int totalHits() const {
        int n = 0;
        for (const auto& [path, count] : hits_) n += count;
        return n;
    }
    const std::string& lastUserAgent() const { return lastUserAgent_; }
    // The headers of the latest request, in the order they came (names as sent).
    const std::vector<std::pair<std::string, std::string>>& lastRequestHeaders() const { return lastHeaders_; }
    std::optional<std::string> lastRequestHeader(const std::string& name) const {
        for (const auto& [n, value] : lastHeaders_)
            if (g_ascii_strcasecmp(n.c_str(), name.c_str()) == 0) return value;
        return std::nullopt;
    }

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<LoopbackServer*>(data);
        ++self->hits_[path];
        if (const char* ua =
                soup_message_headers_get_one(soup_server_message_get_request_headers(message), "User-Agent"))
            self->lastUserAgent_ = ua;
        self->lastHeaders_.clear();
        soup_message_headers_foreach(
            soup_server_message_get_request_headers(message),
            [](const char* name, const char* value, gpointer headers) {
                static_cast<std::vector<std::pair<std::string, std::string>>*>(headers)->emplace_back(name, value);
            },
            &self->lastHeaders_);
        auto it = self->routes_.find(path);
        if (it == self->routes_.end()) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        const Response& r = it->second;
        if (r.hang) {
            soup_server_message_pause(message);
            return;
        }
        if (!r.location.empty()) {
            soup_server_message_set_redirect(message, r.status, r.location.c_str());
            return;
        }
        soup_server_message_set_status(message, r.status, nullptr);
        for (const auto& [name, value] : r.headers)
            soup_message_headers_replace(soup_server_message_get_response_headers(message), name.c_str(),
                                         value.c_str());
        soup_server_message_set_response(message, r.contentType.c_str(), SOUP_MEMORY_COPY, r.body.data(),
                                         r.body.size());
    }

    SoupServer* server_ = nullptr;
    std::string base_;
    std::map<std::string, Response> routes_;
    std::map<std::string, int> hits_;
    std::string lastUserAgent_;
    std::vector<std::pair<std::string, std::string>> lastHeaders_;
};

// A server on the second loopback address, which the adult-site guard lists for as long as the
// server lives, so a refused redirect can be told from one that was followed (it counts requests).
class ListedLoopbackServer : public LoopbackServer {
public:
    ListedLoopbackServer() : LoopbackServer("127.0.0.2") { setAdultHostSetForTesting(&hosts_); }
    ~ListedLoopbackServer() { setAdultHostSetForTesting(nullptr); }

private:
    AdultHostSet hosts_ = AdultHostSet::parse("0.0.0.0 127.0.0.2\n");
};

// A toplevel that shows one widget at a given size.
class TestWindow {
public:
    TestWindow(Gtk::Widget& child, int width, int height) {
        window_.set_decorated(false);
        window_.set_default_size(width, height);
        window_.set_child(child);
        window_.present();
    }
    ~TestWindow() {
        window_.unset_child();
        window_.hide();
    }
    Gtk::Window& window() { return window_; }

private:
    Gtk::Window window_;
};

}  // namespace velra::testing
