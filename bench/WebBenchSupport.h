#pragma once
// What the web benchmarks share: a display of their own, GTK on it, a loopback server for one page,
// and running the main loop until something holds.
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "support/PrivateDisplay.h"

namespace velra::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Runs the main loop until `done` holds or `seconds` pass; `longestTurn`, when given, gets the
// longest single iteration (how long the main thread was held at a time).
template <class F>
bool pumpUntil(F done, double seconds = 30, double* longestTurn = nullptr) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        const auto turn = Clock::now();
        const bool dispatched = g_main_context_iteration(nullptr, FALSE);
        if (longestTurn) *longestTurn = std::max(*longestTurn, secondsSince(turn));
        if (!dispatched) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

inline void pump(double seconds) {
    pumpUntil([] { return false; }, seconds);
}

// A display of the benchmark's own, so nothing else on screen competes, with GTK started on it.
struct BenchDisplay {
    velra::testing::PrivateDisplay display;
    BenchDisplay() {
        setenv("GDK_BACKEND", "x11", 1);
        setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
};

// One HTML page served on loopback under any path, by the main loop or, with `ownThread`, by a
// thread of its own: a page from the network never waits for the application's main thread, so a
// benchmark of what that thread does around a load serves it apart.
class LoopbackPage {
public:
    explicit LoopbackPage(std::string page, bool ownThread = false) : page_(std::move(page)) {
        if (!ownThread) {
            listen();
            return;
        }
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<void> listening;
        thread_ = std::thread([this, &listening] {
            g_main_context_push_thread_default(context_);
            listen();
            listening.set_value();
            g_main_loop_run(loop_);
            g_clear_object(&server_);
            g_main_context_pop_thread_default(context_);
        });
        listening.get_future().wait();
    }
    ~LoopbackPage() {
        if (thread_.joinable()) {
            g_main_loop_quit(loop_);
            thread_.join();
            g_main_loop_unref(loop_);
            g_main_context_unref(context_);
        }
        g_clear_object(&server_);
    }
    LoopbackPage(const LoopbackPage&) = delete;
    LoopbackPage& operator=(const LoopbackPage&) = delete;

    // A fresh address each time, so no cache answers for the page.
    std::string url() { return base_ + "page-" + std::to_string(++count_) + ".html"; }
    std::size_t size() const { return page_.size(); }

private:
    // Listens on the calling thread's default main context.
    void listen() {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(
            server_, nullptr,
            [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
                auto* page = static_cast<LoopbackPage*>(self);
                soup_server_message_set_status(message, 200, nullptr);
                soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page->page_.data(),
                                                 page->page_.size());
            },
            this, nullptr);
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
        GSList* uris = soup_server_get_uris(server_);
        gchar* text = g_uri_to_string(static_cast<GUri*>(uris->data));
        base_ = text;
        g_free(text);
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }

    std::string page_;
    SoupServer* server_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::string base_;
    int count_ = 0;
};

}  // namespace velra::bench
