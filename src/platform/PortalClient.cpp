#include "platform/PortalClient.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/BackgroundWork.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Scheduler.h"

namespace velra::portal {

namespace {

GDBusConnection* gTestConnection = nullptr;
std::atomic<unsigned> gGeneration{1};

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kPermissionStoreInterface = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* kScreenshotTable = "screenshot";
// How long the desktop may take to accept a request (its answer may take as long as the user).
constexpr int kCallTimeoutMs = 10000;

bool isMissingError(const GError* error) {
    if (!error || error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_UNKNOWN_INTERFACE:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_PROPERTY: return true;
        default: return false;
    }
}

// The request object the desktop will answer on, for a caller with this unique name.
std::string requestPath(GDBusConnection* bus, const std::string& token) {
    const char* unique = g_dbus_connection_get_unique_name(bus);
    std::string sender = unique ? unique : "";
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kDesktopPath) + "/request/" + sender + "/" + token;
}

}  // namespace

GDBusConnection* connection() {
    if (gTestConnection) return gTestConnection;
    // GIO keeps one session bus connection per process; this only borrows it.
    static GDBusConnection* bus = [] {
        GError* error = nullptr;
        GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (error) g_error_free(error);
        return c;
    }();
    return bus;
}

void setConnectionForTesting(GDBusConnection* c) {
    gTestConnection = c;
    ++gGeneration;
}

unsigned connectionGeneration() { return gGeneration; }

std::optional<std::string> Reply::stringResult(const char* key) const {
    if (!results) return std::nullopt;
    GVariant* value = g_variant_lookup_value(results.get(), key, nullptr);
    if (!value) return std::nullopt;
    std::optional<std::string> out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        out = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return out;
}

std::string newHandleToken(const char* prefix) {
    static std::atomic<unsigned> counter{0};
    return std::string(prefix) + std::to_string(g_random_int()) + "_" + std::to_string(++counter);
}

GVariant* options(const std::string& handleToken, std::vector<std::pair<const char*, GVariant*>> entries) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "handle_token", g_variant_new_string(handleToken.c_str()));
    for (auto& [name, value] : entries) g_variant_builder_add(&builder, "{sv}", name, value);
    return g_variant_builder_end(&builder);
}

// ---- Request ----

struct Request::State {
    GDBusConnection* bus = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    std::string path;
    guint subscription = 0;
    bool answered = false;
    Done done;
    StepHandle deadline;

    ~State() {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
        if (bus) g_object_unref(bus);
    }

    void subscribe(const std::string& objectPath, const std::shared_ptr<State>& self);
    // Tells the desktop the request is gone (it may still show a question for it).
    void close() {
        if (!bus || path.empty()) return;
        g_dbus_connection_call(bus, kDesktopName, path.c_str(), kRequestInterface, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    void finish(Reply reply) {
        if (answered) return;
        answered = true;
        deadline.cancel();
        if (subscription) {
            g_dbus_connection_signal_unsubscribe(bus, subscription);
            subscription = 0;
        }
        // The handler may drop the request that owns this state.
        Done handler = std::move(done);
        if (handler) handler(std::move(reply));
    }
};

namespace {

struct WeakState {
    std::weak_ptr<Request::State> state;
};

void onResponse(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                gpointer data) {
    auto state = static_cast<WeakState*>(data)->state.lock();
    if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    Reply reply;
    reply.kind = Reply::Kind::response;
    reply.code = code;
    reply.results = Variant(results);
    g_variant_unref(results);
    state->finish(std::move(reply));
}

void freeWeakState(gpointer data) { delete static_cast<WeakState*>(data); }

void onCalled(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto state = weak->state.lock();
    if (!state) {
        if (value) g_variant_unref(value);
        if (error) g_error_free(error);
        return;
    }
    if (!value) {
        Reply reply;
        reply.kind = isMissingError(error) ? Reply::Kind::missing : Reply::Kind::callFailed;
        reply.error = error ? error->message : "The desktop did not answer.";
        if (error) g_error_free(error);
        state->finish(std::move(reply));
        return;
    }
    const char* handle = nullptr;
    g_variant_get(value, "(&o)", &handle);
    // Desktops before the handle token was honoured answer on a path of their own choosing.
    if (handle && state->path != handle && !state->answered) state->subscribe(handle, state);
    g_variant_unref(value);
}

}  // namespace

void Request::State::subscribe(const std::string& objectPath, const std::shared_ptr<State>& self) {
    if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    path = objectPath;
    subscription = g_dbus_connection_signal_subscribe(bus, kDesktopName, kRequestInterface, "Response", path.c_str(),
                                                      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onResponse,
                                                      new WeakState{self}, freeWeakState);
}

// ---- The desktop's back ends ----

namespace {

struct BackEnds {
    GDBusConnection* bus = nullptr;  // the connection watched (a reference)
    unsigned generation = 0;
    guint subscriptions[2] = {0, 0};
    // Names whose owner went, until they have one again.
    std::vector<std::string> lost;
    // Requests asked while one is lost, sent once it is back (or cannot be started).
    std::vector<std::function<void()>> held;
    std::vector<std::weak_ptr<Request::State>> waiting;
    std::vector<std::pair<int, BackEndWatch::Changed>> listeners;
    int nextListener = 0;
};

BackEnds& backEnds() {
    static auto* b = new BackEnds();
    return *b;
}

void backEndOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                         gpointer);

void sendHeld() {
    auto held = std::exchange(backEnds().held, {});
    for (auto& send : held) send();
}

// Has the bus start `name` again. Its answer comes once the name is owned again (which has sent
// what waits) or the bus cannot start it: what waits is then sent all the same, and the portal
// answers it as it can.
void startAgain(GDBusConnection* bus, const std::string& name) {
    g_dbus_connection_call(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
        g_variant_new("(su)", name.c_str(), 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (value) g_variant_unref(value);
            if (backEnds().bus == G_DBUS_CONNECTION(source)) sendHeld();
        },
        nullptr);
}

// Listens on the connection requests go out on now (a test may have changed it).
void watchBackEnds() {
    auto& b = backEnds();
    GDBusConnection* bus = connection();
    if (b.bus == bus && b.generation == connectionGeneration()) return;
    if (b.bus) {
        for (guint& s : b.subscriptions)
            if (s) g_dbus_connection_signal_unsubscribe(b.bus, std::exchange(s, 0));
        g_object_unref(b.bus);
    }
    b.bus = bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr;
    b.generation = connectionGeneration();
    b.lost.clear();
    b.waiting.clear();
    sendHeld();
    if (!bus) return;
    b.subscriptions[0] = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        kBackEndNamespace, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, backEndOwnerChanged, nullptr, nullptr);
    b.subscriptions[1] = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                            "NameOwnerChanged", "/org/freedesktop/DBus", kDesktopName,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, backEndOwnerChanged, nullptr,
                                                            nullptr);
}

void backEndOwnerChanged(GDBusConnection* bus, const char*, const char*, const char*, const char*,
                         GVariant* parameters, gpointer) {
    auto& b = backEnds();
    if (bus != b.bus || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const char *name = nullptr, *from = nullptr, *to = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &from, &to);
    const bool ended = *from != '\0', owned = *to != '\0';
    const auto wasLost = std::find(b.lost.begin(), b.lost.end(), name);
    if (!ended && wasLost == b.lost.end()) return;  // a first start
    if (ended && !owned && wasLost == b.lost.end()) b.lost.push_back(name);
    if (!ended && wasLost != b.lost.end()) b.lost.erase(wasLost);
    // The requests still waiting will hear nothing from it (or from the one the portal forgot).
    std::vector<std::shared_ptr<Request::State>> failing;
    for (auto& weak : b.waiting)
        if (auto state = weak.lock(); state && !state->answered) failing.push_back(std::move(state));
    b.waiting.clear();
    Logger::general().notice(std::string("The desktop's portal service ") + name +
                             (ended ? (owned ? " was replaced" : " ended") : " started again") +
                             (failing.empty() ? "" : "; the requests waiting for it fail"));
    for (auto& state : failing) {
        state->close();
        Reply reply;
        reply.kind = Reply::Kind::callFailed;
        reply.error = "The desktop's portal service stopped.";
        state->finish(std::move(reply));
    }
    // Back at once where Velra is using the portal, so that the portal reads it anew before the
    // next request (no harm where the bus cannot start it, or already has).
    if (ended && !owned && (!failing.empty() || !b.listeners.empty())) startAgain(bus, name);
    // A listener may drop itself, or another, while told: each is looked up when its turn comes.
    std::vector<int> ids;
    for (const auto& l : b.listeners) ids.push_back(l.first);
    auto tell = [&](bool hasEnded) {
        for (const int id : ids) {
            auto it = std::find_if(b.listeners.begin(), b.listeners.end(), [id](const auto& l) { return l.first == id; });
            if (it == b.listeners.end() || !it->second) continue;
            auto changed = it->second;  // it may go while it runs
            changed(BackEndChange{name, hasEnded});
        }
    };
    if (ended) tell(true);
    if (owned) tell(false);
    if (b.lost.empty()) sendHeld();
}

// Whether a request asked now must wait for a lost back end (which the bus is then asked to start).
bool holdWhileLost(std::function<void()> send) {
    watchBackEnds();
    auto& b = backEnds();
    if (b.lost.empty() || !b.bus) return false;
    if (b.held.empty())
        for (const auto& name : b.lost) startAgain(b.bus, name);
    b.held.push_back(std::move(send));
    return true;
}

void waitForAnswer(const std::shared_ptr<Request::State>& state) {
    watchBackEnds();
    auto& b = backEnds();
    std::erase_if(b.waiting, [](const auto& weak) {
        auto s = weak.lock();
        return !s || s->answered;
    });
    b.waiting.push_back(state);
}

}  // namespace

BackEndWatch::BackEndWatch(Changed changed) {
    watchBackEnds();
    auto& b = backEnds();
    id_ = ++b.nextListener;
    b.listeners.emplace_back(id_, std::move(changed));
}

BackEndWatch::~BackEndWatch() {
    std::erase_if(backEnds().listeners, [this](const auto& l) { return l.first == id_; });
}

std::unique_ptr<Request> Request::start(const char* interface, const char* method, const Parameters& parameters,
                                        Done done, std::shared_ptr<bool> alive, double deadline) {
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    GDBusConnection* bus = connection();
    std::unique_ptr<Request> request(new Request(state));
    request->alive_ = alive ? std::move(alive) : std::make_shared<bool>(true);
    if (!bus) {
        // Answered on a later turn, like every other answer.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
                if (auto s = weak->state.lock()) {
                    Reply reply;
                    reply.kind = Reply::Kind::missing;
                    reply.error = "There is no session bus.";
                    s->finish(std::move(reply));
                }
                return G_SOURCE_REMOVE;
            },
            new WeakState{state}, nullptr);
        return request;
    }
    state->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    std::weak_ptr<State> weak = state;
    auto send = [weak, interface = std::string(interface), method = std::string(method), parameters] {
        auto state = weak.lock();
        if (!state || state->answered) return;
        waitForAnswer(state);
        const std::string token = newHandleToken("velra");
        // Listening before the call: the answer may come before the call's own reply.
        state->subscribe(requestPath(state->bus, token), state);
        g_dbus_connection_call(state->bus, kDesktopName, kDesktopPath, interface.c_str(), method.c_str(),
                               parameters(token), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                               state->cancellable, onCalled, new WeakState{state});
    };
    // A request asked while a back end is down would reach a portal that forgot it: it goes once
    // the back end is back (a chord heard meanwhile is then filed, not failed).
    if (!holdWhileLost(send)) send();
    const std::string what = std::string(interface) + "." + method;
    state->deadline = Scheduler::main().schedule(deadline, [weak, what, deadline] {
        auto s = weak.lock();
        if (!s || s->answered) return;
        Logger::general().error(what + " got no answer from the desktop within " +
                                std::to_string(static_cast<int>(deadline)) + " s");
        // The desktop may still show a question for it: the request is gone.
        s->close();
        Reply reply;
        reply.kind = Reply::Kind::timedOut;
        reply.error = "The desktop did not answer.";
        s->finish(std::move(reply));
    });
    return request;
}

Request::~Request() {
    *alive_ = false;
    if (!state_) return;
    state_->deadline.cancel();
    if (state_->answered || !state_->bus) return;
    state_->close();
    state_->answered = true;
    state_->done = nullptr;
}

std::optional<std::uint32_t> interfaceVersion(const char* interface, int timeoutMs) {
    GDBusConnection* bus = connection();
    if (!bus) return std::nullopt;
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_sync(bus, kDesktopName, kDesktopPath, "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", interface, "version"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr,
                                                  &error);
    if (!value) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    GVariant* inner = nullptr;
    g_variant_get(value, "(v)", &inner);
    std::optional<std::uint32_t> version;
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(inner);
    if (inner) g_variant_unref(inner);
    g_variant_unref(value);
    return version;
}

// ---- Screenshot ----

namespace {

ScreenshotResult failure(ScreenshotResult::Outcome status, std::string error) {
    ScreenshotResult r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

// Reads the desktop's file and removes it, on a worker thread.
void readScreenshotFile(const std::string& uri, std::function<void(ScreenshotResult)> done) {
    GFile* file = g_file_new_for_uri(uri.c_str());
    char* path = g_file_get_path(file);
    g_object_unref(file);
    if (!path) {
        done(failure(ScreenshotResult::Outcome::failed, "The screenshot is not a local file."));
        return;
    }
    std::string local = path;
    g_free(path);
    runInBackground(
        [local] {
            std::string error;
            ImageRef image = codec::decodeFile(local, &error);
            // The desktop hands the file over: nothing else reads it after us.
            std::error_code ec;
            std::filesystem::remove(local, ec);
            // The desktop allows screenshots again.
            if (image) rememberScreenshotRefusal(false);
            return std::pair{image, error};
        },
        [done = std::move(done)](std::pair<ImageRef, std::string> decoded) {
            if (!decoded.first) {
                done(failure(ScreenshotResult::Outcome::failed,
                             decoded.second.empty() ? "The screenshot could not be read." : decoded.second));
                return;
            }
            ScreenshotResult r;
            r.status = ScreenshotResult::Outcome::taken;
            r.image = std::move(decoded.first);
            done(std::move(r));
        });
}

}  // namespace

// ---- The window a desktop's dialog belongs to ----

namespace {

ParentWindowLookup gParentLookup;

struct ParentWaiter {
    std::function<void(std::string)> done;
    StepHandle deadline;
};
// Waiting for a window to register.
std::vector<std::shared_ptr<ParentWaiter>> gParentWaiters;

void answerParent(const std::shared_ptr<ParentWaiter>& waiter, std::string parent) {
    if (!waiter->done) return;
    auto done = std::move(waiter->done);
    waiter->done = nullptr;
    std::erase(gParentWaiters, waiter);
    waiter->deadline.cancel();
    done(std::move(parent));
}

void askParent(const std::shared_ptr<ParentWaiter>& waiter) {
    gParentLookup([waiter](std::string parent) { answerParent(waiter, std::move(parent)); });
}

}  // namespace

void setParentWindow(ParentWindowLookup lookup) {
    gParentLookup = std::move(lookup);
    if (!gParentLookup) return;
    auto waiting = std::move(gParentWaiters);
    gParentWaiters.clear();
    for (auto& waiter : waiting) askParent(waiter);
}

void withParentWindow(std::function<void(std::string)> done, double deadline) {
    auto waiter = std::make_shared<ParentWaiter>();
    waiter->done = std::move(done);
    // A request goes without a parent rather than not at all.
    waiter->deadline = Scheduler::main().schedule(deadline, [waiter] { answerParent(waiter, ""); });
    if (gParentLookup)
        askParent(waiter);
    else
        gParentWaiters.push_back(waiter);
}

std::string parentWindowNow() {
    if (!gParentLookup) return "";
    auto known = std::make_shared<std::optional<std::string>>();
    // A lookup that has its handle answers at once; one still waiting for it answers later, unheard.
    gParentLookup([known](std::string parent) {
        if (!known->has_value()) *known = std::move(parent);
    });
    auto parent = known->value_or("");
    *known = "";
    return parent;
}

std::unique_ptr<Request> takeScreenshot(bool interactive, std::function<void(ScreenshotResult)> done) {
    // The file is read after the answer: a request dropped meanwhile hears nothing more.
    auto alive = std::make_shared<bool>(true);
    auto finished = std::make_shared<std::function<void(ScreenshotResult)>>(
        [alive, done = std::move(done)](ScreenshotResult r) {
            if (*alive) done(std::move(r));
        });
    return Request::start(
        kScreenshotInterface, "Screenshot",
        [interactive, parent = parentWindowNow()](const std::string& token) {
            return g_variant_new("(s@a{sv})", parent.c_str(),
                                 options(token, {{"interactive", g_variant_new_boolean(interactive)},
                                                 {"modal", g_variant_new_boolean(interactive)}}));
        },
        [finished, interactive](Reply reply) {
            auto& done = *finished;
            switch (reply.kind) {
                case Reply::Kind::missing:
                    done(failure(ScreenshotResult::Outcome::unavailable, reply.error));
                    return;
                case Reply::Kind::callFailed: done(failure(ScreenshotResult::Outcome::failed, reply.error)); return;
                case Reply::Kind::timedOut:
                    done(failure(ScreenshotResult::Outcome::unanswered,
                                 "The desktop did not answer the screenshot request."));
                    return;
                case Reply::Kind::response: break;
            }
            if (reply.code == 1) {
                done(failure(ScreenshotResult::Outcome::cancelled, "The screenshot was cancelled."));
                return;
            }
            if (reply.code != 0) {
                // The desktop's own interface ended another way.
                if (interactive) {
                    done(failure(ScreenshotResult::Outcome::cancelled, "The screenshot was cancelled."));
                    return;
                }
                // Code 2 is a refusal only when the user's "no" is in the store; the portal gives the
                // same code when its service crashed, could not show its question or is missing.
                lookUpStoredScreenshotAnswer([finished](StoredAnswer answer) {
                    if (answer == StoredAnswer::no) {
                        rememberScreenshotRefusal(true);
                        (*finished)(failure(ScreenshotResult::Outcome::refused, "The desktop refused the screenshot."));
                        return;
                    }
                    Logger::capture().error("The desktop's screenshot service failed (code 2 without a stored refusal)");
                    (*finished)(failure(ScreenshotResult::Outcome::failed, "The desktop's screenshot service failed."));
                });
                return;
            }
            auto uri = reply.stringResult("uri");
            if (!uri) {
                done(failure(ScreenshotResult::Outcome::failed, "The desktop gave no screenshot."));
                return;
            }
            readScreenshotFile(*uri, done);
        },
        alive, interactive ? kInterfaceDeadline : kQuestionDeadline);
}

std::unique_ptr<Request> pickColor(std::function<void(std::optional<RGB>)> done) {
    return Request::start(
        kScreenshotInterface, "PickColor",
        [parent = parentWindowNow()](const std::string& token) {
            return g_variant_new("(s@a{sv})", parent.c_str(), options(token));
        },
        [done = std::move(done)](Reply reply) {
            std::optional<RGB> colour;
            if (reply.succeeded() && reply.results) {
                double r = 0, g = 0, b = 0;
                if (g_variant_lookup(reply.results.get(), "color", "(ddd)", &r, &g, &b)) colour = RGB{r, g, b};
            }
            done(colour);
        },
        // The user picks in the desktop's own picker.
        {}, kInterfaceDeadline);
}

// ---- Who asks ----

namespace {

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The user unit of a cgroup path as systemd reads it (sd_pid_get_user_unit): below the user's
// service manager (user@<uid>.service) or a login session (session-<n>.scope), past any slices,
// the first unit. Empty where there is none.
std::string userUnitOf(std::string_view path) {
    std::vector<std::string_view> parts;
    for (const auto part : split(path, '/'))
        if (!part.empty()) parts.push_back(part);
    std::size_t i = 0;
    while (i < parts.size() && endsWith(parts[i], ".slice")) ++i;
    if (i == parts.size()) return {};
    const std::string_view owner = parts[i];
    const bool manager = owner.substr(0, 5) == "user@" && endsWith(owner, ".service");
    const bool session = owner.substr(0, 8) == "session-" && endsWith(owner, ".scope");
    if (!manager && !session) return {};
    ++i;
    while (i < parts.size() && endsWith(parts[i], ".slice")) ++i;
    if (i == parts.size()) return {};
    std::string_view unit = parts[i];
    // systemd puts "_" before a name that could be taken for one of the cgroup's own files.
    if (unit.front() == '_') unit.remove_prefix(1);
    return std::string(unit);
}

// xdg-desktop-portal 1.16's reading of a launcher's unit name: a reverse-DNS id, unescaped; "" for
// any other unit.
std::string appIDOfUnit(const std::string& unit) {
    if (unit.rfind("app-", 0) != 0) return {};
    static GRegex* const pattern =
        g_regex_new(R"(^app-(?:[[:alnum:]]+\-)?(.+?\..+?\..+?)(?:[@\-][[:alnum:]]*)?(?:-autostart)?(?:\.scope|\.service|\.slice)$)",
                    G_REGEX_OPTIMIZE, GRegexMatchFlags(0), nullptr);
    GMatchInfo* match = nullptr;
    std::string escaped;
    if (pattern && g_regex_match(pattern, unit.c_str(), GRegexMatchFlags(0), &match)) {
        gchar* id = g_match_info_fetch(match, 1);
        if (id) escaped = id;
        g_free(id);
    }
    if (match) g_match_info_free(match);
    // A unit name holds other characters as \xNN.
    std::string id;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x' &&
            g_ascii_isxdigit(escaped[i + 2]) && g_ascii_isxdigit(escaped[i + 3])) {
            const int c = g_ascii_xdigit_value(escaped[i + 2]) * 16 + g_ascii_xdigit_value(escaped[i + 3]);
            if (c == 0) return {};  // the portal gives up on such a name
            id += char(c);
            i += 3;
            continue;
        }
        id += escaped[i];
    }
    return id;
}

std::mutex gCgroupMutex;
std::optional<std::string> gTestCgroup;

std::optional<std::string> appIDOfThisProcess() {
    // A sandbox's id is the sandbox's to say.
    std::error_code ec;
    if (std::filesystem::exists("/.flatpak-info", ec)) return std::nullopt;
    gchar* text = nullptr;
    if (!g_file_get_contents("/proc/self/cgroup", &text, nullptr, nullptr)) return std::nullopt;
    auto id = portalAppIDFromCgroup(text);
    g_free(text);
    return id;
}

}  // namespace

std::optional<std::string> portalAppIDFromCgroup(std::string_view cgroup) {
    // Lines "<n>:<controllers>:<path>". The unified hierarchy ("0::") and systemd's own
    // ("name=systemd") hold the units; where both are mounted they must agree.
    std::optional<std::string> id;
    for (const auto line : split(cgroup, '\n')) {
        const auto fields = split(line, ':');
        if (fields.size() < 3) continue;
        const auto controllers = split(fields[1], ',');
        // The path itself may hold ':'.
        const std::string_view path = line.substr(fields[0].size() + fields[1].size() + 2);
        const bool systemd = std::find(controllers.begin(), controllers.end(), "name=systemd") != controllers.end();
        const bool unified = fields[0] == "0" && fields[1].empty();
        const bool freezer = std::find(controllers.begin(), controllers.end(), "freezer") != controllers.end();
        // A snap's id comes from snapd.
        if ((systemd || unified || freezer) && path.find("/snap.") != std::string_view::npos) return std::nullopt;
        if (!systemd && !unified) continue;
        std::string lineID = appIDOfUnit(userUnitOf(path));
        if (id && *id != lineID) return std::nullopt;
        id = std::move(lineID);
    }
    return id;
}

std::optional<std::string> portalAppID() {
    {
        std::lock_guard lock(gCgroupMutex);
        if (gTestCgroup) return portalAppIDFromCgroup(*gTestCgroup);
    }
    // Moving a running process to another unit is not something a launcher does.
    static const std::optional<std::string> id = appIDOfThisProcess();
    return id;
}

void setCgroupForTesting(std::optional<std::string> text) {
    std::lock_guard lock(gCgroupMutex);
    gTestCgroup = std::move(text);
}

// ---- Refusals ----

namespace {
std::filesystem::path refusalMarker() { return files::appDataDir() / "screenshot-portal-refused"; }
}  // namespace

bool screenshotRefusalRemembered() {
    std::error_code ec;
    return std::filesystem::exists(refusalMarker(), ec);
}

void rememberScreenshotRefusal(bool refused) {
    std::error_code ec;
    if (!refused) {
        std::filesystem::remove(refusalMarker(), ec);
        return;
    }
    if (screenshotRefusalRemembered()) return;
    // An empty marker: nothing in it to lose, so no need to wait for the disk.
    std::filesystem::create_directories(refusalMarker().parent_path(), ec);
    const int fd = g_open(refusalMarker().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        Logger::permissions().error("Could not remember the refused screenshots: " + std::string(g_strerror(errno)));
        return;
    }
    close(fd);
}

namespace {

GVariant* lookupParameters() { return g_variant_new("(ss)", kScreenshotTable, kScreenshotTable); }

// A store that answers, but has nothing under the screenshot id yet.
bool isNotFound(const GError* error) {
    if (!error) return false;
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool notFound = remote && g_str_has_suffix(remote, ".NotFound");
    g_free(remote);
    return notFound;
}

StoredAnswer answerOf(GVariant* value, GError* error) {
    if (!value) {
        const StoredAnswer answer = isNotFound(error) ? StoredAnswer::none : StoredAnswer::unknown;
        if (error) g_error_free(error);
        return answer;
    }
    GVariant* permissions = g_variant_get_child_value(value, 0);
    const StoredAnswer answer = storedAnswerIn(permissions);
    g_variant_unref(permissions);
    g_variant_unref(value);
    return answer;
}

// The first string of an app's entry ("yes", "no", "ask"); none when it has no entry.
std::optional<std::string> entryOf(GVariant* permissions, const char* app) {
    const char** answers = nullptr;
    if (!g_variant_lookup(permissions, app, "^a&s", &answers)) return std::nullopt;
    std::string first = answers && answers[0] ? answers[0] : "";
    g_free(answers);
    return first;
}

}  // namespace

StoredAnswer storedAnswerIn(GVariant* permissions, const std::optional<std::string>& app) {
    if (!permissions || !g_variant_is_of_type(permissions, G_VARIANT_TYPE("a{sas}"))) return StoredAnswer::unknown;
    std::optional<std::string> entry;
    if (app) {
        entry = entryOf(permissions, app->c_str());
    } else {
        entry = entryOf(permissions, kApplicationID);
        if (!entry) entry = entryOf(permissions, "");
    }
    if (!entry) return StoredAnswer::none;
    if (*entry == "yes") return StoredAnswer::yes;
    if (*entry == "no") return StoredAnswer::no;
    return StoredAnswer::none;
}

StoredAnswer storedAnswerIn(GVariant* permissions) { return storedAnswerIn(permissions, portalAppID()); }

StoredAnswer storedScreenshotAnswer(int timeoutMs) {
    GDBusConnection* bus = connection();
    if (!bus) return StoredAnswer::unknown;
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_sync(bus, kPermissionStoreName, kPermissionStorePath,
                                                  kPermissionStoreInterface, "Lookup", lookupParameters(),
                                                  G_VARIANT_TYPE("(a{sas}v)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs,
                                                  nullptr, &error);
    return answerOf(value, error);
}

void lookUpStoredScreenshotAnswer(std::function<void(StoredAnswer)> done) {
    GDBusConnection* bus = connection();
    if (!bus) {
        Scheduler::main().post(0, [done = std::move(done)] { done(StoredAnswer::unknown); });
        return;
    }
    g_dbus_connection_call(
        bus, kPermissionStoreName, kPermissionStorePath, kPermissionStoreInterface, "Lookup", lookupParameters(),
        G_VARIANT_TYPE("(a{sas}v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(StoredAnswer)>> done(static_cast<std::function<void(StoredAnswer)>*>(data));
            GError* error = nullptr;
            GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            (*done)(answerOf(value, error));
        },
        new std::function<void(StoredAnswer)>(std::move(done)));
}

bool screenshotsRefused(int timeoutMs) {
    switch (storedScreenshotAnswer(timeoutMs)) {
        case StoredAnswer::no: return true;
        case StoredAnswer::unknown: return screenshotRefusalRemembered();
        default: return false;
    }
}

namespace {

// Deletes one app's entry; falls back to an empty entry (which the portal reads as unset) on a store
// without DeletePermission.
void deleteEntry(GDBusConnection* bus, const std::string& app, std::function<void(bool)> done) {
    struct Step {
        GDBusConnection* bus;
        std::string app;
        std::function<void(bool)> done;
        bool fallback = false;
    };
    auto* step = new Step{G_DBUS_CONNECTION(g_object_ref(bus)), app, std::move(done)};
    static GAsyncReadyCallback finished = [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Step> step(static_cast<Step*>(data));
        GError* error = nullptr;
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (value) g_variant_unref(value);
        const bool unknownMethod = error && error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_UNKNOWN_METHOD;
        if (error) {
            Logger::permissions().error("Could not clear the stored screenshot answer: " + std::string(error->message));
            g_error_free(error);
        }
        if (unknownMethod && !step->fallback) {
            step->fallback = true;
            const char* none[] = {nullptr};
            GDBusConnection* bus = step->bus;
            const std::string app = step->app;
            g_dbus_connection_call(bus, kPermissionStoreName, kPermissionStorePath, kPermissionStoreInterface,
                                   "SetPermission",
                                   g_variant_new("(sbss^as)", kScreenshotTable, FALSE, kScreenshotTable, app.c_str(), none),
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, finished, step.release());
            return;
        }
        g_object_unref(step->bus);
        step->done(value != nullptr);
    };
    g_dbus_connection_call(bus, kPermissionStoreName, kPermissionStorePath, kPermissionStoreInterface,
                           "DeletePermission", g_variant_new("(sss)", kScreenshotTable, kScreenshotTable, app.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, finished, step);
}

}  // namespace

void forgetScreenshotRefusal(std::function<void(bool cleared)> done) {
    GDBusConnection* bus = connection();
    if (!bus) {
        Scheduler::main().post(0, [done = std::move(done)] { done(false); });
        return;
    }
    struct Forgetting {
        GDBusConnection* bus;
        std::function<void(bool)> done;
    };
    g_dbus_connection_call(
        bus, kPermissionStoreName, kPermissionStorePath, kPermissionStoreInterface, "Lookup", lookupParameters(),
        G_VARIANT_TYPE("(a{sas}v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Forgetting> forgetting(static_cast<Forgetting*>(data));
            GError* error = nullptr;
            GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (!value) {
                // Nothing stored is nothing refused; a store that cannot be reached cannot be cleared.
                const bool nothingStored = isNotFound(error);
                if (error) g_error_free(error);
                if (nothingStored) rememberScreenshotRefusal(false);
                g_object_unref(forgetting->bus);
                forgetting->done(nothingStored);
                return;
            }
            GVariant* permissions = g_variant_get_child_value(value, 0);
            // Only the entry the portal reads for Velra: another id's "no" is someone else's.
            std::vector<std::string> candidates{kApplicationID, ""};
            if (auto app = portalAppID()) candidates = {*app};
            std::vector<std::string> refusing;
            for (const auto& app : candidates)
                if (entryOf(permissions, app.c_str()) == std::optional<std::string>("no")) refusing.push_back(app);
            g_variant_unref(permissions);
            g_variant_unref(value);
            auto remaining = std::make_shared<std::size_t>(refusing.size());
            auto allCleared = std::make_shared<bool>(true);
            auto finish = std::make_shared<std::function<void(bool)>>(std::move(forgetting->done));
            GDBusConnection* bus = forgetting->bus;
            if (refusing.empty()) {
                rememberScreenshotRefusal(false);
                g_object_unref(bus);
                (*finish)(true);
                return;
            }
            for (const auto& app : refusing)
                deleteEntry(bus, app, [remaining, allCleared, finish](bool cleared) {
                    if (!cleared) *allCleared = false;
                    if (--*remaining > 0) return;
                    if (*allCleared) rememberScreenshotRefusal(false);
                    (*finish)(*allCleared);
                });
            g_object_unref(bus);
        },
        new Forgetting{G_DBUS_CONNECTION(g_object_ref(bus)), std::move(done)});
}

}  // namespace velra::portal
