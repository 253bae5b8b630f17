#pragma once
// The freedesktop desktop portals on the session bus, through GIO's D-Bus: what a native Wayland
// client may ask the desktop for. A request is a method call that names a fresh handle token; the
// desktop answers later with a Response signal on the request's own object (code 0 success, 1 the
// user cancelled, 2 ended otherwise: on GNOME, a refused permission). Every answer reaches its
// handler once, on the main loop; a request dropped before its answer is closed on the desktop's
// side and its handler is never called.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ColourSpace.h"
#include "core/Image.h"

namespace velra::portal {

inline constexpr const char* kDesktopName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kDesktopPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
inline constexpr const char* kGlobalShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* kPermissionStoreName = "org.freedesktop.impl.portal.PermissionStore";
inline constexpr const char* kPermissionStorePath = "/org/freedesktop/impl/portal/PermissionStore";

// The connection requests go out on: the session bus unless a test set another. Null without a bus.
GDBusConnection* connection();
// A test's private bus (nullptr: the session bus again). The caller keeps its own reference.
void setConnectionForTesting(GDBusConnection* connection);
// Changes whenever the connection does (1 for the session bus): what was learnt about one bus is
// not taken for another.
unsigned connectionGeneration();

// An owned GVariant (floating references are sunk).
class Variant {
public:
    Variant() = default;
    explicit Variant(GVariant* v) : v_(v ? g_variant_ref_sink(v) : nullptr) {}
    Variant(const Variant& o) : v_(o.v_ ? g_variant_ref(o.v_) : nullptr) {}
    Variant(Variant&& o) noexcept : v_(std::exchange(o.v_, nullptr)) {}
    Variant& operator=(Variant o) noexcept {
        std::swap(v_, o.v_);
        return *this;
    }
    ~Variant() {
        if (v_) g_variant_unref(v_);
    }
    GVariant* get() const { return v_; }
    explicit operator bool() const { return v_ != nullptr; }

private:
    GVariant* v_ = nullptr;
};

// What came back for a request.
struct Reply {
    enum class Kind {
        response,    // the desktop answered: see `code` and `results`
        missing,     // no portal, or the portal lacks the interface or method
        callFailed,  // the call itself failed (see `error`)
        timedOut,    // no answer by the request's deadline
    };
    Kind kind = Kind::callFailed;
    std::uint32_t code = 2;
    Variant results;  // a{sv}, for a response
    std::string error;

    bool succeeded() const { return kind == Kind::response && code == 0; }
    // A string (or object path) member of the results.
    std::optional<std::string> stringResult(const char* key) const;
};

// How long a request may wait for its answer. A question the desktop may ask first (its access
// dialog gives up after 25 s without answering) gets long enough for a user who reads it; an
// interface the user works in (a window pick, a confirmation listing shortcuts) gets longer.
inline constexpr double kQuestionDeadline = 40;
inline constexpr double kInterfaceDeadline = 300;

// One request in flight. Dropping it before the answer closes the request on the desktop's side.
class Request {
public:
    using Done = std::function<void(Reply)>;
    // Builds the call's parameters around the handle token (put it in the options as "handle_token").
    using Parameters = std::function<GVariant*(const std::string& handleToken)>;

    // `alive`, when given, turns false when the request is dropped (for work that goes on after the
    // answer). `deadline`: seconds from now (Scheduler::main()'s time) until the request ends as
    // timedOut.
    static std::unique_ptr<Request> start(const char* interface, const char* method, const Parameters& parameters,
                                          Done done, std::shared_ptr<bool> alive = {},
                                          double deadline = kQuestionDeadline);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    struct State;

private:
    explicit Request(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
    std::shared_ptr<bool> alive_;
};

// A fresh token for a request or a session: letters, digits and underscores only.
std::string newHandleToken(const char* prefix);

// ---- The desktop's back ends ----
//
// The portal hands each request on to a back end of the desktop (xdg-desktop-portal-gnome, -kde,
// …, on names under org.freedesktop.impl.portal.desktop). One that ends while a request waits
// never answers it, and xdg-desktop-portal 1.16 forgets what it had read of it until the bus starts
// it anew (the next request may then wait for ever). So a request ends at once as failed
// (callFailed) when a back end, or the portal itself, loses its owner while it waits, and when one
// that was lost starts again; a first start (the portal bringing a back end up) ends nothing. A
// back end lost while Velra is using the portal is started again at once, and a request asked
// while one is lost is sent once it is back (at once where the bus cannot start it).
inline constexpr const char* kBackEndNamespace = "org.freedesktop.impl.portal.desktop";

struct BackEndChange {
    std::string name;
    bool ended = false;  // its process went (crashed, quit or replaced); else it started again after that
};

// Hears every such change on portal::connection() until dropped.
class BackEndWatch {
public:
    using Changed = std::function<void(const BackEndChange&)>;
    explicit BackEndWatch(Changed changed);
    ~BackEndWatch();
    BackEndWatch(const BackEndWatch&) = delete;
    BackEndWatch& operator=(const BackEndWatch&) = delete;

private:
    int id_ = 0;
};

// An options dictionary of `entries` (name, value) plus "handle_token".
GVariant* options(const std::string& handleToken, std::vector<std::pair<const char*, GVariant*>> entries = {});

// The "version" property of a portal interface, asked synchronously: none when there is no bus, no
// portal, no such interface, or no answer within `timeoutMs` (the desktop may be starting it).
std::optional<std::uint32_t> interfaceVersion(const char* interface, int timeoutMs = 2000);

// ---- The window a desktop's dialog belongs to ----

// A desktop keeps a request's dialog above the window the request names, modal to it and with the
// keyboard ("wayland:<exported handle>", "x11:<xid in hex>"; "" names none). A Wayland window's
// handle comes from the compositor a moment after it maps, so the window that presents registers a
// lookup that answers once it has one.
using ParentWindowLookup = std::function<void(std::function<void(std::string)> answer)>;
// Registered by that window (nullptr when it goes). Requests waiting for a parent are handed on.
void setParentWindow(ParentWindowLookup lookup);
// How long a request waits for the parent before it goes with none.
inline constexpr double kParentWindowDeadline = 2;
// The parent, once known; "" after `deadline` seconds, or at once where no window registered.
// `done` runs once on the main loop (or at once, where the lookup answers at once).
void withParentWindow(std::function<void(std::string)> done, double deadline = kParentWindowDeadline);
// The parent where it is already known, else "".
std::string parentWindowNow();

// ---- Screenshot ----

struct ScreenshotResult {
    // Not "Status": Xlib takes that name for a macro.
    // refused: the user's stored "no"; unanswered: no answer by the request's deadline (the
    // desktop's question left open: the portal gives up on it without a word); failed: anything
    // else, a Response 2 without a stored "no" (the desktop's service crashed or could not ask)
    // included.
    enum class Outcome { taken, cancelled, refused, failed, unanswered, unavailable };
    Outcome status = Outcome::failed;
    ImageRef image;  // taken: the decoded image, its file already removed
    std::string error;
};

// Asks for an image of the whole screen; `interactive` lets the desktop show its own interface
// (window and area choice where it offers them). The portal's file is read and removed off the
// main thread; `done` runs once on the main loop unless the returned request is dropped first.
std::unique_ptr<Request> takeScreenshot(bool interactive, std::function<void(ScreenshotResult)> done);

// The colour of one point the user picks with the desktop's own picker; none when cancelled or
// unavailable.
std::unique_ptr<Request> pickColor(std::function<void(std::optional<RGB>)> done);

// ---- Whether screenshots were refused ----

// The desktop keeps the user's answer in its permission store (table "screenshot", id
// "screenshot") under the application id the portal gives the caller: for a program outside a
// sandbox, the id in the name of the systemd unit a launcher started it in
// (app-[<launcher>-]<id>-<random>.scope, app-[<launcher>-]<id>[@<random>].service), else the empty
// id every unidentified program shares. Only the entry of that id decides; a stale entry of
// another id does not.
inline constexpr const char* kApplicationID = "com.lomex.velra";

// The id xdg-desktop-portal (1.16) gives a program outside a sandbox whose /proc/<pid>/cgroup
// reads `cgroup`; none where the text cannot tell (no systemd hierarchy in it, hierarchies that
// disagree, a snap).
std::optional<std::string> portalAppIDFromCgroup(std::string_view cgroup);
// The id the portal gives this process (its cgroup is read once); none where it cannot be told,
// a Flatpak sandbox included.
std::optional<std::string> portalAppID();
// Text that stands for /proc/self/cgroup (none: the file again).
void setCgroupForTesting(std::optional<std::string> text);

enum class StoredAnswer {
    yes,
    no,
    none,     // nothing stored: the desktop asks
    unknown,  // the store could not be read
};
// The answer in a Lookup reply's permissions (a{sas}) for the caller `app`; where the caller's id
// cannot be told, Velra's own entry, else the empty id's.
StoredAnswer storedAnswerIn(GVariant* permissions, const std::optional<std::string>& app);
// ... for this process (portalAppID()).
StoredAnswer storedAnswerIn(GVariant* permissions);
// Synchronous (a permission probe off the main thread, or bounded by `timeoutMs`).
StoredAnswer storedScreenshotAnswer(int timeoutMs = 1000);
// Asynchronous; `done` runs once on the main loop.
void lookUpStoredScreenshotAnswer(std::function<void(StoredAnswer)> done);

// A refusal outlives the process (the permission-status child reads it too) until a request
// succeeds: a marker file under Velra's data folder. Written only when the store holds a "no"; read
// only where the store cannot be read.
bool screenshotRefusalRemembered();
void rememberScreenshotRefusal(bool refused);

// Whether screenshots are refused: the store's "no"; where the store cannot be read, the marker.
bool screenshotsRefused(int timeoutMs = 1000);

// Removes the stored "no" for Velra's screenshots (the entry of the id the portal gives this
// process; both Velra's and the empty id's where that cannot be told), so that the desktop asks
// again, and forgets the marker.
// `done` runs once on the main loop: true when nothing refuses any more.
void forgetScreenshotRefusal(std::function<void(bool cleared)> done);

}  // namespace velra::portal
