/*
 * Gets a monitor's picture from the desktop in a chain of asynchronous D-Bus steps: read the
 * portal's properties, create a session, select sources, start, then open the PipeWire descriptor.
 * A step begins from the answer of the one before, and the first failure ends the chain through
 * finish(). The callbacks hold weak pointers, so dropping the session stops the chain wherever it
 * stands. ScreenCastFeed owns the session and the stream read from the descriptor, and turns their
 * answers into its state. A generation number and a shared alive flag tell it which late answers
 * still count.
 */
#include "platform/PortalScreenCast.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/PipeWireStream.h"
#include "platform/PortalClient.h"

namespace velra::portal {

namespace {

constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// Bits, not plain numbers: they are tested against the masks the portal offers and sent back as
// the wanted types and cursor_mode.
constexpr std::uint32_t kMonitorSource = 1;
constexpr std::uint32_t kCursorHidden = 1, kCursorEmbedded = 2;
// "Until the user revokes it": the desktop hands back a token that skips its question next time.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// The first version that knows persist_mode and restore_token.
constexpr std::uint32_t kPersistingVersion = 4;

// An outcome without a stream: fd keeps its default of -1, so the receiver has nothing to close.
ScreenCastStart ended(ScreenCastStart::Outcome status, std::string error) {
    ScreenCastStart s;
    s.status = status;
    s.error = std::move(error);
    return s;
}

// A null dictionary, a missing key or a value that is not a uint32 leaves the fallback in place,
// so a failed GetAll can be read like an empty one.
std::uint32_t lookupUint(GVariant* dict, const char* key, std::uint32_t fallback) {
    std::uint32_t value = fallback;
    if (dict) g_variant_lookup(dict, key, "u", &value);
    return value;
}

}  // namespace

// The chain's state, owned by the session alone. Callbacks lock a weak pointer for the length of
// their turn, so the destructor runs as soon as the session is dropped and no callback is at work.
struct ScreenCastSession::Steps : std::enable_shared_from_this<Steps> {
    Started started;
    Closed closed;
    GDBusConnection* bus = nullptr;
    // Covers the two plain D-Bus calls, GetAll and OpenPipeWireRemote; the steps between them are
    // stopped by dropping their request.
    GCancellable* cancellable = g_cancellable_new();
    std::unique_ptr<Request> request;
    // Empty before CreateSession has answered and again once the desktop has closed the session;
    // the destructor sends Close only while it is set.
    std::string session;  // the session's object path once made
    guint closedSubscription = 0;
    std::uint32_t version = 0;
    std::uint32_t cursorMode = kCursorHidden;
    // Collects the node and the monitor's place from Start's answer until the descriptor arrives.
    ScreenCastStart result;

    // The order matters at the end: unsubscribing and Close both need the bus, so its reference
    // goes last. Close is sent without a callback, since nobody is left to hear the answer. A
    // cancelled call still runs its callback later, which finds its weak pointer expired and frees
    // what it holds.
    ~Steps() {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        request.reset();
        if (closedSubscription) g_dbus_connection_signal_unsubscribe(bus, closedSubscription);
        if (!session.empty())
            g_dbus_connection_call(bus, kDesktopName, session.c_str(), kSessionInterface, "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        if (result.fd >= 0) ::close(result.fd);
        if (bus) g_object_unref(bus);
    }

    void finish(ScreenCastStart outcome) {
        // Dropped on a later turn: this may run inside the request's own answer.
        if (request) Scheduler::main().post(0, [keep = std::shared_ptr<Request>(std::move(request))] {});
        // Moved out and cleared before the call, so a second finish() reports nothing. The empty
        // callback also tells the Closed handler that the chain is over. It is called last because
        // the receiver may drop the session; the caller's shared_ptr keeps this object alive until
        // it returns.
        Started done = std::move(started);
        started = nullptr;
        if (done) done(std::move(outcome));
    }

    std::weak_ptr<Steps> weak() { return weak_from_this(); }

    void askProperties() {
        // GLib takes a plain function pointer and one data pointer, so the weak pointer travels in
        // a heap object. The callback takes it into a unique_ptr first, which frees it on every
        // return.
        struct Call {
            std::weak_ptr<Steps> steps;
        };
        g_dbus_connection_call(
            bus, kDesktopName, kDesktopPath, "org.freedesktop.DBus.Properties", "GetAll",
            g_variant_new("(s)", kScreenCastInterface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000,
            cancellable,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GError* error = nullptr;
                GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
                auto self = call->steps.lock();
                // The session was dropped meanwhile. The answer still has to be finished and freed
                // here, since GLib hands over ownership of both value and error.
                if (!self) {
                    if (value) g_variant_unref(value);
                    if (error) g_error_free(error);
                    return;
                }
                // Without a value the lookups give their defaults: version 0 and no sources, which
                // the test further down takes for a desktop that cannot share.
                GVariant* properties = value ? g_variant_get_child_value(value, 0) : nullptr;
                const std::uint32_t version = lookupUint(properties, "version", 0);
                const std::uint32_t sources = lookupUint(properties, "AvailableSourceTypes", 0);
                // A portal that does not list its cursor modes is taken to offer the hidden one.
                const std::uint32_t cursors = lookupUint(properties, "AvailableCursorModes", kCursorHidden);
                if (properties) g_variant_unref(properties);
                if (value) g_variant_unref(value);
                // A portal that does not answer in time (still starting) may at the next
                // presentation; one without the interface, or without monitors to share, will not.
                const bool noAnswer = error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
                                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_FAILED) ||
                                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED));
                // The two outcomes differ in what follows: ScreenCastFeed asks again at the next
                // opening after failed, but not for the rest of the run after unavailable.
                if (noAnswer) {
                    // Copied before the error is freed, as the message belongs to it.
                    std::string why = error->message;
                    g_error_free(error);
                    self->finish(ended(ScreenCastStart::Outcome::failed, "The desktop's portal did not answer: " + why));
                    return;
                }
                // GetAll of an interface the portal does not have answers with nothing, or fails.
                if (version == 0 || !(sources & kMonitorSource)) {
                    std::string why = error ? error->message : "The desktop offers no screen sharing.";
                    if (error) g_error_free(error);
                    self->finish(ended(ScreenCastStart::Outcome::unavailable, why));
                    return;
                }
                if (error) g_error_free(error);
                self->version = version;
                // Velra's shots never show the pointer unless the desktop only shares it drawn in.
                self->cursorMode = (cursors & kCursorHidden) ? kCursorHidden
                                   : (cursors & kCursorEmbedded) ? kCursorEmbedded
                                                                 : 0;
                self->createSession();
            },
            new Call{weak()});
    }

    // A step's answer with its outcome for a refusal or a failure; true to go on.
    bool accepted(const Reply& reply, const char* step) {
        // Where this returns false the outcome has already been reported through finish(), so the
        // caller must return without starting another step.
        switch (reply.kind) {
            case Reply::Kind::missing:
                finish(ended(ScreenCastStart::Outcome::unavailable, reply.error));
                return false;
            case Reply::Kind::callFailed:
                finish(ended(ScreenCastStart::Outcome::failed, std::string(step) + ": " + reply.error));
                return false;
            case Reply::Kind::timedOut:
                finish(ended(ScreenCastStart::Outcome::failed, std::string(step) + " got no answer in time."));
                return false;
            case Reply::Kind::response: break;
        }
        if (reply.code == 0) return true;
        // 2 is a refusal or a failing back end alike: only the user's own choice (1) counts as a
        // refusal to remember.
        finish(ended(reply.code == 1 ? ScreenCastStart::Outcome::cancelled : ScreenCastStart::Outcome::refused,
                     std::string(step) + " ended without sharing (code " + std::to_string(reply.code) + ")"));
        return false;
    }

    void createSession() {
        auto w = weak();
        // Names the session, apart from the token that names the request; newHandleToken() is
        // asked for it once, before the request is built.
        const std::string sessionToken = newHandleToken("velra_cast");
        request = Request::start(
            kScreenCastInterface, "CreateSession",
            [sessionToken](const std::string& token) {
                return g_variant_new(
                    "(@a{sv})", options(token, {{"session_handle_token", g_variant_new_string(sessionToken.c_str())}}));
            },
            [w](Reply reply) {
                auto self = w.lock();
                if (!self || !self->accepted(reply, "CreateSession")) return;
                auto handle = reply.stringResult("session_handle");
                // The path goes into a signal subscription and later calls, and GLib accepts only
                // well-formed object paths there. A malformed answer therefore ends the chain
                // before it is stored.
                if (!handle || !g_variant_is_object_path(handle->c_str())) {
                    self->finish(ended(ScreenCastStart::Outcome::failed, "The desktop made no sharing session."));
                    return;
                }
                self->session = *handle;
                // Subscribed before the sources are selected, so that a session closed while the
                // user is still being asked is noticed too. The weak pointer on the heap belongs
                // to the subscription and is deleted by its destroy function after unsubscribing.
                self->closedSubscription = g_dbus_connection_signal_subscribe(
                    self->bus, kDesktopName, kSessionInterface, "Closed", self->session.c_str(), nullptr,
                    G_DBUS_SIGNAL_FLAGS_NONE,
                    [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer data) {
                        auto s = static_cast<std::weak_ptr<Steps>*>(data)->lock();
                        if (!s) return;
                        // The desktop closed it: nothing to close on our side any more.
                        s->session.clear();
                        // While the start is unanswered, the closing is its answer. Afterwards it
                        // goes to the closed callback, which is moved out first and so runs at
                        // most once.
                        if (s->started) {
                            s->finish(ended(ScreenCastStart::Outcome::failed, "The desktop closed the sharing session."));
                        } else if (s->closed) {
                            Closed c = std::move(s->closed);
                            s->closed = nullptr;
                            c();
                        }
                    },
                    new std::weak_ptr<Steps>(self), [](gpointer data) { delete static_cast<std::weak_ptr<Steps>*>(data); });
                self->selectSources();
            });
    }

    void selectSources() {
        auto w = weak();
        // The request's builder gets copies of these values, so it does not reach back into this
        // object.
        const std::string path = session;
        const std::uint32_t v = version, cursor = cursorMode;
        request = Request::start(
            kScreenCastInterface, "SelectSources",
            [path, v, cursor](const std::string& token) {
                // With multiple set to false the user picks one monitor, which is why the answer
                // to Start is read for its first stream alone.
                std::vector<std::pair<const char*, GVariant*>> entries = {
                    {"types", g_variant_new_uint32(kMonitorSource)}, {"multiple", g_variant_new_boolean(FALSE)}};
                if (cursor) entries.push_back({"cursor_mode", g_variant_new_uint32(cursor)});
                // Older portals get neither entry, and the token stored by an earlier run stays
                // unsent.
                if (v >= kPersistingVersion) {
                    entries.push_back({"persist_mode", g_variant_new_uint32(kPersistUntilRevoked)});
                    // Within this block token is the stored restore token and hides the request's
                    // own handle token, which options() takes below. On a first run nothing is
                    // stored and the entry is left out.
                    auto token = UserDefaults::standard().stringValue(kScreenCastRestoreTokenKey);
                    if (token && !token->empty()) entries.push_back({"restore_token", g_variant_new_string(token->c_str())});
                }
                return g_variant_new("(o@a{sv})", path.c_str(), options(token, std::move(entries)));
            },
            [w](Reply reply) {
                auto self = w.lock();
                if (!self || !self->accepted(reply, "SelectSources")) return;
                self->start();
            });
    }

    // The desktop asks here: its dialog is to stand over the presenting window, with the keyboard,
    // or the window coming up covers it.
    void start() {
        auto w = weak();
        // The parent's handle comes through a callback, by which time the session may have been
        // dropped; the chain then simply stops.
        withParentWindow([w](std::string parent) {
            if (auto self = w.lock()) self->start(parent);
        });
    }

    void start(const std::string& parent) {
        auto w = weak();
        const std::string path = session;
        request = Request::start(
            kScreenCastInterface, "Start",
            [path, parent](const std::string& token) {
                return g_variant_new("(os@a{sv})", path.c_str(), parent.c_str(), options(token));
            },
            [w](Reply reply) {
                auto self = w.lock();
                if (!self || !self->accepted(reply, "Start")) return;
                // The token is good for one start: each start hands a new one.
                if (auto token = reply.stringResult("restore_token"))
                    UserDefaults::standard().setString(kScreenCastRestoreTokenKey, *token);
                // The lookup gives null for a missing key and for a value of another type as well,
                // so both end like an empty list.
                GVariant* streams = reply.results ? g_variant_lookup_value(reply.results.get(), "streams",
                                                                           G_VARIANT_TYPE("a(ua{sv})"))
                                                  : nullptr;
                if (!streams || g_variant_n_children(streams) == 0) {
                    if (streams) g_variant_unref(streams);
                    self->finish(ended(ScreenCastStart::Outcome::failed, "The desktop shares no screen."));
                    return;
                }
                GVariant* properties = nullptr;
                // The node goes straight into result; properties is a new reference, released
                // below together with the list.
                g_variant_get_child(streams, 0, "(u@a{sv})", &self->result.node, &properties);
                std::int32_t x = 0, y = 0, width = 0, height = 0;
                const bool placed = g_variant_lookup(properties, "position", "(ii)", &x, &y);
                const bool sized = g_variant_lookup(properties, "size", "(ii)", &width, &height);
                // Kept only when both position and size are given and the size is positive.
                // Position (1920, 0) and size (2560, 1440) give a monitor whose left edge is at
                // 1920; with the size alone, shows stays empty and the stream is used without a
                // known place.
                if (placed && sized && width > 0 && height > 0) self->result.shows = Rect{double(x), double(y), double(width), double(height)};
                g_variant_unref(properties);
                g_variant_unref(streams);
                self->openRemote();
            },
            {}, kInterfaceDeadline);
    }

    void openRemote() {
        request.reset();
        struct Call {
            std::weak_ptr<Steps> steps;
        };
        // The descriptor cannot travel in the message body: the body holds an index, and the
        // descriptor itself comes in the list beside it.
        g_dbus_connection_call_with_unix_fd_list(
            bus, kDesktopName, kDesktopPath, kScreenCastInterface, "OpenPipeWireRemote",
            g_variant_new("(o@a{sv})", session.c_str(), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
            G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, cancellable,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GUnixFDList* fds = nullptr;
                GError* error = nullptr;
                GVariant* value =
                    g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, res, &error);
                int fd = -1;
                if (value) {
                    gint32 index = -1;
                    g_variant_get(value, "(h)", &index);
                    // The list gives out a duplicate, so this descriptor is ours to close and
                    // outlives the list released below.
                    if (fds && index >= 0) fd = g_unix_fd_list_get(fds, index, nullptr);
                    g_variant_unref(value);
                }
                if (fds) g_object_unref(fds);
                auto self = call->steps.lock();
                if (!self) {
                    // Read out before the session is checked, because a descriptor that arrives
                    // after the session was dropped has no other owner and would stay open.
                    if (fd >= 0) ::close(fd);
                    if (error) g_error_free(error);
                    return;
                }
                if (fd < 0) {
                    std::string why = error ? error->message : "no descriptor";
                    if (error) g_error_free(error);
                    self->finish(ended(ScreenCastStart::Outcome::failed, "The desktop's stream could not be opened: " + why));
                    return;
                }
                // The node and place found by Start join the descriptor here; from finish() on,
                // the receiver owns it.
                ScreenCastStart out = self->result;
                out.status = ScreenCastStart::Outcome::started;
                out.fd = fd;
                self->finish(std::move(out));
            },
            new Call{weak()});
    }
};

std::unique_ptr<ScreenCastSession> ScreenCastSession::open(Started started, Closed closed) {
    std::unique_ptr<ScreenCastSession> session(new ScreenCastSession());
    auto steps = std::make_shared<Steps>();
    // The session holds the lasting reference; the local one ends with this function, and the
    // callbacks have weak ones.
    session->steps_ = steps;
    steps->started = std::move(started);
    steps->closed = std::move(closed);
    GDBusConnection* bus = connection();
    if (!bus) {
        // Answered on a later turn, like every other answer.
        std::weak_ptr<Steps> w = steps;
        // Answering inside open() would reach the caller before it has the session in hand:
        // ScreenCastFeed stores it from the return value.
        Scheduler::main().post(0, [w] {
            if (auto s = w.lock()) s->finish(ended(ScreenCastStart::Outcome::unavailable, "There is no session bus."));
        });
        return session;
    }
    // Our own reference, since the destructor still needs the bus for its last calls.
    steps->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    steps->askProperties();
    return session;
}

ScreenCastSession::~ScreenCastSession() = default;

}  // namespace velra::portal

namespace velra::wayland {

using portal::ScreenCastStart;

// Defined here and not in the header, where ScreenStream is merely declared: the unique_ptr member
// needs the complete type to delete it.
ScreenCastFeed::ScreenCastFeed() = default;

// The flag goes first, so that a notice arriving during or after the teardown does not touch this
// object. The stream stops reading before its session is closed.
ScreenCastFeed::~ScreenCastFeed() {
    *alive_ = false;
    stream_.reset();
    session_.reset();
    asking_.reset();
}

void ScreenCastFeed::open() {
    // Refused or missing: not asked again in this run.
    if (state_ != State::closed) return;
    setState(State::opening);
    auto alive = alive_;
    // Ties the callbacks to this opening. The first open() takes 1 and a close() makes it 2, so an
    // answer that still carries 1 is known to be late.
    const std::uint64_t generation = ++generation_;
    session_ = portal::ScreenCastSession::open(
        [this, alive, generation](ScreenCastStart start) {
            if (!*alive) return;
            if (generation != generation_) {
                // A session closed while the desktop asked: answered now, it can go.
                Scheduler::main().post(0, [held = std::shared_ptr<portal::ScreenCastSession>(std::move(asking_))] {});
                return;
            }
            started(std::move(start));
        },
        [this, alive, generation] {
            if (*alive && generation == generation_) ended("The desktop stopped the screen sharing.");
        });
}

void ScreenCastFeed::close() {
    // Keeps unavailable in place; setting closed here would let the next open() ask the user
    // again.
    if (state_ == State::unavailable) return;
    ++generation_;
    stream_.reset();
    // While the desktop shows its question, closing the session under it ends GNOME 43's portal
    // back end (and the next presentation's request fails while the bus restarts it): the session
    // is kept until the question is answered or its request's deadline ends.
    if (state_ == State::opening && session_)
        asking_ = std::move(session_);
    // Does nothing after the move above; in the other states it closes the session at once.
    session_.reset();
    shows_.reset();
    setState(State::closed);
}

// Takes the answer of the current opening. All its failures drop the session and leave a state in
// which captures take the other way.
void ScreenCastFeed::started(ScreenCastStart start) {
    using Outcome = ScreenCastStart::Outcome;
    if (start.status != Outcome::started) {
        Logger::capture().notice("The screen stream did not start; shots go through the Screenshot portal: " +
                                 start.error);
        session_.reset();
        // The user's own "no" and a desktop without the portal hold for this run; a 2 may be a
        // failing back end as well as a refusal, so the next presentation asks again (a stored
        // refusal answers at once, without a dialog).
        const bool lasting = start.status == Outcome::cancelled || start.status == Outcome::unavailable;
        // A cancelled dialog gives unavailable, which open() refuses to leave; refused and failed
        // give closed, from which the next open() tries again.
        setState(lasting ? State::unavailable : State::closed);
        return;
    }
    std::string error;
    auto alive = alive_;
    // Taken out of start, so that the descriptor is passed on from one place.
    const int fd = std::exchange(start.fd, -1);
    stream_ = pipewire::ScreenStream::open(
        fd, start.node,
        [this, alive](std::string why) {
            if (*alive) ended(why);
        },
        &error);
    if (!stream_) {
        Logger::capture().error("The screen stream could not be read: " + error);
        session_.reset();
        setState(State::closed);
        return;
    }
    // Set before the state changes, because the observer runs inside setState() and may call
    // latest() there.
    shows_ = start.shows;
    Logger::capture().notice("Screen stream started; node=" + std::to_string(start.node));
    setState(State::streaming);
}

void ScreenCastFeed::ended(const std::string& why) {
    // The stream and the session may both report the same end; the first notice sets closed and
    // the second stops here.
    if (state_ != State::streaming && state_ != State::opening) return;
    Logger::capture().notice("The screen stream ended; shots go through the Screenshot portal: " + why);
    // Called from the stream's or the session's own notice: both go after this turn.
    std::shared_ptr<pipewire::ScreenStream> stream(std::move(stream_));
    // Moved out now, so latest() and stream() see nothing from here on, while the objects live
    // until the posted callback is gone. Shared pointers keep that callback copyable.
    std::shared_ptr<portal::ScreenCastSession> session(std::move(session_));
    Scheduler::main().post(0, [stream, session] {});
    shows_.reset();
    setState(State::closed);
}

void ScreenCastFeed::setState(State s) {
    // Stored before the observer is called, so that it sees the new state. It is told of a
    // repeated state as well, as when close() is called twice.
    state_ = s;
    if (observer_) observer_(s);
}

ScreenCastFeed::Frame ScreenCastFeed::latest() const {
    // Outside streaming the frame is empty, with neither an image nor a place. While streaming the
    // image may still be missing until the first frame, which hasFrame() tells.
    if (state_ != State::streaming || !stream_) return {};
    return {stream_->latestFrame(), shows_};
}

bool ScreenCastFeed::hasFrame() const { return state_ == State::streaming && stream_ && stream_->hasFrame(); }

}  // namespace velra::wayland
