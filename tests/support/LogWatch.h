/*
 * Live watches sit in one shared list, and the log writer walks it for each message, raising the
 * count of every watch whose text the message contains. A watch joins the list in its constructor,
 * after the writer is in place, and leaves it in its destructor. The mutex guards the list because
 * GLib may log from any thread.
 */
#pragma once
// Counts the log messages of the test process that contain a text, every message still written
// as usual. GLib takes one log writer per process: the first watch installs it for good.

#include <glib.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace velra::testing {

class LogWatch {
public:
    explicit LogWatch(std::string text) : text_(std::move(text)) {
        install();
        std::lock_guard lock(mutex());
        watches().push_back(this);
    }
    ~LogWatch() {
        std::lock_guard lock(mutex());
        std::erase(watches(), this);
    }
    // The list holds the watch's own address, so a watch must stay where it was built.
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    int count() const { return count_.load(); }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<LogWatch*>& watches() {
        static std::vector<LogWatch*> all;
        return all;
    }
    static void install() {
        // A static's initialiser runs once even when threads race here, and GLib allows the writer
        // to be set only once.
        static const bool installed = [] {
            g_log_set_writer_func(
                [](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
                    for (gsize i = 0; i < n; ++i) {
                        if (std::strcmp(fields[i].key, "MESSAGE") != 0 || !fields[i].value) continue;
                        // A negative length means the value ends in a zero byte; otherwise it has
                        // exactly that many bytes and may lack one.
                        const std::string message = fields[i].length < 0
                                                        ? std::string(static_cast<const char*>(fields[i].value))
                                                        : std::string(static_cast<const char*>(fields[i].value),
                                                                      std::size_t(fields[i].length));
                        std::lock_guard lock(mutex());
                        for (LogWatch* w : watches())
                            if (message.find(w->text_) != std::string::npos) ++w->count_;
                    }
                    return g_log_writer_default(level, fields, n, data);
                },
                nullptr, nullptr);
            return true;
        }();
        (void)installed;
    }

    std::string text_;
    std::atomic<int> count_{0};
};

}  // namespace velra::testing
