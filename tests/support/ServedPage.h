#pragma once
// A page served from a loopback address on a thread of its own, for tests whose own thread never
// runs a main loop (those that drive the real executable).

#include <glib.h>

#include <future>
#include <map>
#include <string>
#include <thread>

#include "support/LoopbackServer.h"

namespace velra::testing {

class ServedPage {
public:
    // `html` at "/", and `more` at their own paths.
    explicit ServedPage(std::string html, std::map<std::string, LoopbackServer::Response> more = {}) {
        std::promise<std::string> address;
        thread_ = std::thread([this, html = std::move(html), more = std::move(more), &address] {
            context_ = g_main_context_new();
            g_main_context_push_thread_default(context_);
            {
                LoopbackServer server;
                server.page("/", html);
                for (const auto& [path, response] : more) server.set(path, response);
                GMainLoop* loop = g_main_loop_new(context_, FALSE);
                loop_ = loop;
                address.set_value(server.url("/"));
                g_main_loop_run(loop);
                g_main_loop_unref(loop);
            }
            g_main_context_pop_thread_default(context_);
        });
        url_ = address.get_future().get();
    }
    ~ServedPage() {
        // Quit from inside the loop, so a quit cannot come before it runs.
        g_main_context_invoke(
            context_,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_context_unref(context_);
    }
    ServedPage(const ServedPage&) = delete;
    ServedPage& operator=(const ServedPage&) = delete;

    const std::string& url() const { return url_; }

private:
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::string url_;
};

}  // namespace velra::testing
