#pragma once
// A screen stream through the desktop's ScreenCast portal: a session that shares one monitor,
// asked for once, with the desktop's restore token kept so that a returning presenter is not asked
// again where the desktop remembers the choice (persist mode "until revoked"). The stream itself
// is read over PipeWire (PipeWireStream). Everything here runs on the main loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Geometry.h"
#include "core/Image.h"

namespace velra::pipewire {
class ScreenStream;
}

namespace velra::portal {

inline constexpr const char* kScreenCastInterface = "org.freedesktop.portal.ScreenCast";

class Request;

// Where the desktop's restore token is kept between runs.
inline constexpr const char* kScreenCastRestoreTokenKey = "velra.screenCastRestoreToken";

struct ScreenCastStart {
    enum class Outcome { started, cancelled, refused, unavailable, failed };
    Outcome status = Outcome::failed;
    int fd = -1;  // the PipeWire remote, owned by the receiver
    std::uint32_t node = 0;
    std::optional<Rect> shows;  // the monitor in the desktop's layout (points), where the desktop says
    std::string error;
};

// One ScreenCast session from CreateSession to its end. Dropping it closes the session on the
// desktop's side (its sharing indicator goes).
class ScreenCastSession {
public:
    using Started = std::function<void(ScreenCastStart)>;
    using Closed = std::function<void()>;

    // `started` runs once on the main loop; `closed` when the desktop ends a started session (the
    // user stopped the sharing). Neither runs after the session is dropped.
    static std::unique_ptr<ScreenCastSession> open(Started started, Closed closed);
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    struct Steps;

private:
    ScreenCastSession() = default;
    std::shared_ptr<Steps> steps_;
};

}  // namespace velra::portal

namespace velra::wayland {

// The presentation's screen stream: opened when a presentation starts, closed when it stops. A
// stream that cannot start, is refused or ends leaves the captures to the Screenshot portal.
class ScreenCastFeed {
public:
    ScreenCastFeed();
    ~ScreenCastFeed();

    void open();
    void close();

    // The newest frame and the monitor it shows (none where the desktop did not say); null while
    // there is none.
    struct Frame {
        ImageRef image;
        std::optional<Rect> shows;
    };
    Frame latest() const;
    bool hasFrame() const;

    enum class State { closed, opening, streaming, unavailable };
    State state() const { return state_; }
    // The stream, for the benchmark (frames received); null unless streaming.
    const pipewire::ScreenStream* stream() const { return stream_.get(); }
    // Runs whenever the state changes (tests wait on it).
    void setStateObserver(std::function<void(State)> observer) { observer_ = std::move(observer); }

private:
    void started(portal::ScreenCastStart start);
    void ended(const std::string& why);
    void setState(State s);

    State state_ = State::closed;
    std::unique_ptr<portal::ScreenCastSession> session_;
    // A session closed while the desktop was asking, kept until the answer comes.
    std::unique_ptr<portal::ScreenCastSession> asking_;
    std::uint64_t generation_ = 0;
    std::unique_ptr<pipewire::ScreenStream> stream_;
    std::optional<Rect> shows_;
    std::function<void(State)> observer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velra::wayland
