/*
 * Gives the sign-in scheme a handler in two stages. A worker thread sees to the desktop entry and
 * makes it the default; once it has answered, a timer polls until this process sees the handler
 * too or the wait is over. The entry's text is made from the one in the program's resources by a
 * function that touches no files. A failure in either stage reaches the caller as false.
 */
#include "account/LoginCallbackHandler.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <sstream>

#include "account/SignIn.h"
#include "core/BackgroundWork.h"
#include "core/Files.h"
#include "core/Log.h"
#include "web/ExternalURLOpener.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "com.lomex.velra.desktop";
constexpr const char* kMimeType = "x-scheme-handler/com.lomex.velra";

// The quotes keep a path with spaces one argument; inside them a double quote, backtick, dollar
// sign or backslash needs a backslash before it. So /opt/a$b becomes "/opt/a\$b".
std::string quotedExecArgument(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string shippedEntry() {
    GBytes* bytes = g_resources_lookup_data("/com/lomex/velra/data/com.lomex.velra.desktop",
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    // Empty text stands for a missing resource, which registerLoginCallbackHandler treats as a
    // failure.
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Copied by size, as the data need not end in a null, and before the bytes are released.
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

fs::path applicationsFolder() { return fs::path(g_get_user_data_dir()) / "applications"; }

// GLib learns of a new desktop entry from a file monitor on its own thread, some time after the
// write: until then this process is still told the scheme has no handler. A loaded machine can
// hold that notice back well past the worker's answer.
constexpr gint64 kNoticeWait = 3 * G_TIME_SPAN_SECOND;
// Three seconds at 50 ms a look make about 60 looks.
constexpr guint kNoticeRecheckMs = 50;

// Calls `done` directly if the handler is already seen, otherwise later from the timer.
void whenHandlerIsSeen(std::function<void(bool registered)> done) {
    if (hasDefaultApplicationForScheme(kLoginCallbackScheme)) {
        if (done) done(true);
        return;
    }
    struct Wait {
        std::function<void(bool)> done;
        gint64 deadline;
    };
    GSource* source = g_timeout_source_new(kNoticeRecheckMs);
    // The source owns the Wait: the destroy notify frees it after the callback has returned
    // G_SOURCE_REMOVE.
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* wait = static_cast<Wait*>(data);
            const bool seen = hasDefaultApplicationForScheme(kLoginCallbackScheme);
            // The handler is looked up before the clock is read, so one found on the last look
            // still counts.
            if (!seen && g_get_monotonic_time() < wait->deadline) return G_SOURCE_CONTINUE;
            if (auto done = std::move(wait->done)) done(seen);
            return G_SOURCE_REMOVE;
        },
        new Wait{std::move(done), g_get_monotonic_time() + kNoticeWait},
        [](gpointer data) { delete static_cast<Wait*>(data); });
    g_source_attach(source, g_main_context_get_thread_default());
    // The context keeps its own reference from the attach.
    g_source_unref(source);
}

}  // namespace

std::string loginCallbackDesktopEntry(const std::string& shipped, const fs::path& executable) {
    std::istringstream lines(shipped);
    std::string line, out;
    while (std::getline(lines, line)) {
        // The desktop would start the installed program through D-Bus instead of this copy.
        if (line.rfind("DBusActivatable=", 0) == 0) continue;
        // The match is at the start of the line, so TryExec= stays as shipped. For /opt/velra the
        // line becomes Exec="/opt/velra" %u, with the field code outside the quotes, where the
        // desktop expands it.
        if (line.rfind("Exec=", 0) == 0) line = "Exec=" + quotedExecArgument(executable.string()) + " %u";
        out += line + "\n";
    }
    return out;
}

void registerLoginCallbackHandler(std::function<void(bool registered)> done) {
    std::error_code ec;
    // The link gives the full path of the running file, whatever name or folder it was started
    // from.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    const std::string shipped = shippedEntry();
    if (ec || shipped.empty()) {
        // This failure is reported before the function returns; the others come back from the
        // worker.
        if (done) done(false);
        return;
    }
    runInBackground(
        [executable, shipped]() -> bool {
            const fs::path entry = applicationsFolder() / kEntryName;
            std::error_code error;
            fs::create_directories(entry.parent_path(), error);
            // An entry already there (an installed copy's) is the user's: it is only made the default.
            if (!fs::exists(entry, error)) {
                std::string why;
                if (!files::writeAtomically(entry, loginCallbackDesktopEntry(shipped, executable), 0644, &why)) {
                    Logger::general().notice("Velra could not write its desktop entry: " + why);
                    return false;
                }
            }
            GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
            if (!info) return false;
            GError* gerror = nullptr;
            const bool set = g_app_info_set_as_default_for_type(G_APP_INFO(info), kMimeType, &gerror);
            if (!set) Logger::general().notice(std::string("Velra could not register for sign-in links: ") +
                                               (gerror ? gerror->message : ""));
            g_clear_error(&gerror);
            g_object_unref(info);
            return set;
        },
        [done = std::move(done)](bool registered) mutable {
            // There is nothing to wait for after a failure, so the polling is skipped.
            if (!registered) {
                if (done) done(false);
                return;
            }
            whenHandlerIsSeen(std::move(done));
        });
}

}  // namespace velra
