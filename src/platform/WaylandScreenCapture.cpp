#include "platform/WaylandScreenCapture.h"

#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Log.h"
#include "core/Scheduler.h"
#include "platform/PipeWireStream.h"
#include "platform/PortalClient.h"
#include "platform/WaylandCaptureOverlay.h"
#include "platform/WaylandEventTap.h"

namespace velra::wayland {

namespace {

std::vector<Glib::RefPtr<Gdk::Monitor>> monitors() {
    std::vector<Glib::RefPtr<Gdk::Monitor>> out;
    auto display = Gdk::Display::get_default();
    if (!display) return out;
    auto list = display->get_monitors();
    for (guint i = 0; i < list->get_n_items(); ++i)
        if (auto m = std::dynamic_pointer_cast<Gdk::Monitor>(list->get_object(i))) out.push_back(m);
    return out;
}

Rect geometryOf(const Glib::RefPtr<Gdk::Monitor>& monitor) {
    Gdk::Rectangle g;
    monitor->get_geometry(g);
    return {double(g.get_x()), double(g.get_y()), double(g.get_width()), double(g.get_height())};
}

const char* describe(const portal::ScreenshotResult& r) {
    using Outcome = portal::ScreenshotResult::Outcome;
    switch (r.status) {
        case Outcome::refused: return "The desktop refused Velra\u2019s screenshots.";
        case Outcome::cancelled: return "The screenshot was cancelled.";
        case Outcome::unavailable: return "The desktop offers no screenshot portal.";
        case Outcome::unanswered: return "The desktop\u2019s screenshot question went unanswered.";
        default: return nullptr;
    }
}

CaptureFailure causeOf(const portal::ScreenshotResult& r) {
    using Outcome = portal::ScreenshotResult::Outcome;
    switch (r.status) {
        case Outcome::refused: return CaptureFailure::refused;
        case Outcome::unanswered: return CaptureFailure::unanswered;
        default: return CaptureFailure::failed;
    }
}

std::string errorOf(const portal::ScreenshotResult& r) {
    if (const char* text = describe(r)) return text;
    return r.error.empty() ? "The screenshot could not be taken." : r.error;
}

}  // namespace

ImageRef displayPartOf(const ImageRef& screen, const Rect& layout, const Rect& monitor) {
    if (!screen || layout.isEmpty() || monitor.isEmpty()) return screen;
    const Rect inside = monitor.intersection(layout);
    if (inside.isEmpty()) return screen;
    const double sx = screen->pixelWidth() / layout.width, sy = screen->pixelHeight() / layout.height;
    const int x = static_cast<int>(std::lround((inside.x - layout.x) * sx));
    const int y = static_cast<int>(std::lround((inside.y - layout.y) * sy));
    const int w = static_cast<int>(std::lround(inside.width * sx));
    const int h = static_cast<int>(std::lround(inside.height * sy));
    ImageRef part = (x == 0 && y == 0 && w == screen->pixelWidth() && h == screen->pixelHeight())
                        ? screen
                        : screen->cropped(x, y, w, h);
    if (!part) return screen;
    // Pixels per point of that monitor, as the image shows it (a copy only where that changes).
    const double scale = std::max(1.0, part->pixelWidth() / inside.width);
    return part->scale() == scale ? part : part->withScale(scale);
}

bool frameShowsMonitor(const std::optional<Rect>& shows, const Rect& monitor, std::size_t monitorCount) {
    // Without the desktop's word the one monitor there is is the one shared.
    if (!shows) return monitorCount == 1;
    if (shows->isEmpty() || monitor.isEmpty()) return false;
    // The shared monitor covers this one (to within rounding of a scaled layout).
    const Rect inside = monitor.intersection(*shows);
    return !inside.isEmpty() && std::abs(inside.width - monitor.width) < 1 && std::abs(inside.height - monitor.height) < 1;
}

namespace {

bool desktopIs(const char* name) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop) return false;
    // A colon-separated list ("ubuntu:GNOME").
    const std::string list = std::string(":") + desktop + ":";
    return list.find(std::string(":") + name + ":") != std::string::npos;
}

// Plasma answers a screenshot request without a question or a flash, so there the shots go
// through the Screenshot portal alone. A stream would cost the presenter a question for nothing
// shown to be faster: KWin 5.27 streams no frame at all from its virtual output (the test
// desktop's), so it could not be measured against the portal.
bool desktopShowsTheShareQuestion() { return !desktopIs("KDE"); }

}  // namespace

bool desktopOffersWindowPick() { return desktopIs("GNOME") || desktopIs("KDE"); }

WaylandScreenCaptureBackend::WaylandScreenCaptureBackend()
    : WaylandScreenCaptureBackend(
          [](bool interactive, std::function<void(portal::ScreenshotResult)> done) {
              return portal::takeScreenshot(interactive, std::move(done));
          },
          nullptr, desktopOffersWindowPick(), desktopShowsTheShareQuestion()) {}

WaylandScreenCaptureBackend::WaylandScreenCaptureBackend(ScreenshotTaker taker, EventSink sink, bool windowPick,
                                                         bool screenCast)
    : taker_(std::move(taker)),
      sink_(std::move(sink)),
      windowPick_(windowPick),
      feed_(screenCast ? std::make_unique<ScreenCastFeed>() : nullptr) {}

WaylandScreenCaptureBackend::~WaylandScreenCaptureBackend() {
    *alive_ = false;
    pending_.reset();
    displayRequests_.clear();
    feed_.reset();
}

void WaylandScreenCaptureBackend::prepareCaptures() {
    if (!feed_) return;
    // A new stream counts its frames from 0.
    if (feed_->state() == ScreenCastFeed::State::closed) staleFrames_ = 0;
    feed_->open();
}

void WaylandScreenCaptureBackend::finishCaptures() {
    staleFrames_ = 0;
    if (feed_) feed_->close();
}

ImageRef WaylandScreenCaptureBackend::streamedImage(std::uint32_t id) {
    if (!feed_ || !feed_->hasFrame() || directFramesSeen() <= staleFrames_) return nullptr;
    const auto bounds = boundsOf(id);
    if (!bounds) return nullptr;
    auto frame = feed_->latest();
    // A frame of another monitor than the one asked for is no use: the portal's image is.
    if (!frame.image || !frameShowsMonitor(frame.shows, *bounds, monitors().size())) return nullptr;
    return displayPartOf(frame.image, frame.shows.value_or(*bounds), *bounds);
}

std::vector<CaptureDisplay> WaylandScreenCaptureBackend::displays() {
    std::vector<CaptureDisplay> out;
    std::uint32_t id = 1;
    for (const auto& m : monitors()) out.push_back({id++, geometryOf(m)});
    return out;
}

std::optional<std::uint32_t> WaylandScreenCaptureBackend::mainDisplayID() {
    auto all = monitors();
    if (all.empty()) return std::nullopt;
    // The chord reached the window that has the keyboard: its monitor is the one presented on.
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (!window->is_active()) continue;
        auto surface = window->get_surface();
        if (!surface) continue;
        auto monitor = window->get_display()->get_monitor_at_surface(surface);
        for (std::size_t i = 0; i < all.size(); ++i)
            if (monitor && all[i]->gobj() == monitor->gobj()) return static_cast<std::uint32_t>(i + 1);
    }
    return 1;
}

Rect WaylandScreenCaptureBackend::layoutBounds() {
    Rect layout;
    bool first = true;
    for (const auto& d : displays()) {
        if (first) {
            layout = d.bounds;
            first = false;
            continue;
        }
        const double l = std::min(layout.x, d.bounds.x), t = std::min(layout.y, d.bounds.y);
        const double r = std::max(layout.maxX(), d.bounds.maxX()), b = std::max(layout.maxY(), d.bounds.maxY());
        layout = {l, t, r - l, b - t};
    }
    return layout;
}

std::optional<Rect> WaylandScreenCaptureBackend::boundsOf(std::uint32_t id) { return displayBounds(id); }

bool WaylandScreenCaptureBackend::hasDirectDisplayImage() {
    return frozen_ || (feed_ && feed_->hasFrame() && directFramesSeen() > staleFrames_);
}

std::uint64_t WaylandScreenCaptureBackend::directFramesSeen() {
    const auto* stream = feed_ ? feed_->stream() : nullptr;
    return stream ? stream->framesReceived() : 0;
}

void WaylandScreenCaptureBackend::whenDirectImageFresh(std::uint64_t beforeClearing, std::function<void(bool)> ready) {
    // The desktop streams a change a moment after it has shown it: the newest frame may still show
    // the layers just cleared, even one that came after the clearing began (while the screen moves,
    // frames keep coming). A frame that comes after the cleared screen was shown (now) does not;
    // where none comes soon the screen is still, and the newest frame shows it if it came after the
    // clearing began. The first frame after that may still have been composed before the cleared
    // screen reached the desktop (a busy one, mid-animation): while frames keep coming, the second is
    // taken.
    const double now = Scheduler::main().now();
    checkFresh(beforeClearing, directFramesSeen(), now + kStillScreenWait, now + kFreshFrameDeadline,
               std::move(ready));
}

void WaylandScreenCaptureBackend::checkFresh(std::uint64_t beforeClearing, std::uint64_t atClear, double stillAfter,
                                             double deadline, std::function<void(bool)> ready) {
    // Without a stream the Screenshot portal reads the screen as it is now.
    const std::uint64_t seen = directFramesSeen();
    const double now = Scheduler::main().now();
    if (!feed_ || !feed_->hasFrame() || seen > atClear + 1 || (now >= stillAfter && seen > beforeClearing)) {
        ready(true);
        return;
    }
    if (now >= deadline) {
        Logger::capture().notice("The screen stream showed nothing newer than the cleared layers; asking the desktop");
        staleFrames_ = std::max(staleFrames_, seen);
        ready(false);
        return;
    }
    auto alive = alive_;
    Scheduler::main().post(0.01, [this, alive, beforeClearing, atClear, stillAfter, deadline,
                                  ready = std::move(ready)]() mutable {
        if (*alive) checkFresh(beforeClearing, atClear, stillAfter, deadline, std::move(ready));
    });
}

ImageRef WaylandScreenCaptureBackend::directDisplayImage(std::uint32_t id) {
    // While a selection is armed, the image it froze; else the stream's newest frame.
    if (!frozen_) return streamedImage(id);
    auto bounds = boundsOf(id);
    return bounds ? displayPartOf(frozen_, frozenShows_, *bounds) : frozen_;
}

ImageRef WaylandScreenCaptureBackend::fallbackDisplayImage(std::uint32_t, std::string* error) {
    if (error) *error = "The desktop hands screen images over only later.";
    return nullptr;
}

void WaylandScreenCaptureBackend::fallbackDisplayImageLater(std::uint32_t id, DisplayImageDone done) {
    auto alive = alive_;
    auto slot = std::make_shared<portal::Request*>(nullptr);
    auto request = taker_(false, [this, alive, slot, id, done = std::move(done)](portal::ScreenshotResult result) {
        if (!*alive) return;
        // The request is done: it goes after this turn (the answer may come from inside it).
        auto it = std::find_if(displayRequests_.begin(), displayRequests_.end(),
                               [&](const auto& r) { return r.get() == *slot; });
        std::unique_ptr<portal::Request> finished;
        if (it != displayRequests_.end()) {
            finished = std::move(*it);
            displayRequests_.erase(it);
        }
        if (result.status != portal::ScreenshotResult::Outcome::taken) {
            done(nullptr, causeOf(result), errorOf(result));
        } else {
            auto bounds = boundsOf(id);
            done(bounds ? displayPartOf(result.image, layoutBounds(), *bounds) : result.image, CaptureFailure::failed,
                 std::string());
        }
        if (finished) Scheduler::main().post(0, [keep = std::shared_ptr<portal::Request>(std::move(finished))] {});
    });
    *slot = request.get();
    if (request) displayRequests_.push_back(std::move(request));
}

std::vector<WindowListEntry> WaylandScreenCaptureBackend::onScreenWindows(bool) {
    if (!picked_) return {};
    WindowListEntry e;
    e.number = kPickedWindow;
    // The whole monitor: whatever point the pick is reported at lies on it.
    e.bounds = boundsOf(frozenDisplay_).value_or(picked_->shows);
    e.layer = 0;
    e.alpha = 1;
    return {e};
}

std::optional<WindowImage> WaylandScreenCaptureBackend::windowImage(std::uint32_t number, const Rect&) {
    if (number != kPickedWindow || !picked_) return std::nullopt;
    return picked_;
}

void WaylandScreenCaptureBackend::showCaptureOverlay(bool selection) {
    hideCaptureOverlay();
    const Mode mode = selection ? Mode::selection : windowPick_ ? Mode::windowByDesktop : Mode::windowBySelection;
    mode_ = mode;
    frozenDisplay_ = mainDisplayID().value_or(0);
    auto alive = alive_;
    waiting_ = true;
    const unsigned asked = ++armed_;
    if (mode != Mode::windowByDesktop) {
        // The screen as the chord found it, from the stream: the overlay shows on a later turn, as
        // it would after the portal's answer.
        if (ImageRef image = streamedImage(frozenDisplay_)) {
            portal::ScreenshotResult taken;
            taken.status = portal::ScreenshotResult::Outcome::taken;
            taken.image = std::move(image);
            const std::optional<Rect> shows = boundsOf(frozenDisplay_);
            Scheduler::main().post(0, [this, alive, asked, mode, taken = std::move(taken), shows]() mutable {
                if (*alive && armed_ == asked) screenshotArrived(mode, std::move(taken), shows);
            });
            return;
        }
    }
    pending_ = taker_(mode == Mode::windowByDesktop, [this, alive, asked, mode](portal::ScreenshotResult result) {
        // An answer for a capture that has ended, or been armed anew since, is not used.
        if (*alive && armed_ == asked) screenshotArrived(mode, std::move(result), std::nullopt);
    });
}

void WaylandScreenCaptureBackend::screenshotArrived(Mode mode, portal::ScreenshotResult result,
                                                    std::optional<Rect> shows) {
    waiting_ = false;
    // Dropped on a later turn: this may be its own answer.
    if (pending_) Scheduler::main().post(0, [keep = std::shared_ptr<portal::Request>(std::move(pending_))] {});
    if (result.status != portal::ScreenshotResult::Outcome::taken) {
        Logger::capture().error("Armed capture ended without an image: " + errorOf(result));
        disarm();
        return;
    }
    if (mode == Mode::windowByDesktop) {
        // The desktop's own interface picked the window: report it as the click on it.
        const Rect display = boundsOf(frozenDisplay_).value_or(Rect{0, 0, 1, 1});
        picked_ = WindowImage{result.image, Rect{display.x, display.y, result.image->pointSize().width,
                                                 result.image->pointSize().height}};
        TapEvent click;
        click.location = {display.x + display.width / 2, display.y + display.height / 2};
        click.kind = TapEvent::Kind::leftMouseDown;
        send(click);
        click.kind = TapEvent::Kind::leftMouseUp;
        send(click);
        return;
    }
    frozen_ = std::move(result.image);
    frozenShows_ = shows.value_or(layoutBounds());
    showOverlay();
}

void WaylandScreenCaptureBackend::showOverlay() {
    auto all = monitors();
    Glib::RefPtr<Gdk::Monitor> monitor;
    if (frozenDisplay_ >= 1 && frozenDisplay_ <= all.size()) monitor = all[frozenDisplay_ - 1];
    const Rect bounds = monitor ? geometryOf(monitor) : Rect{0, 0, frozen_->pointSize().width, frozen_->pointSize().height};
    ImageRef part = monitor ? displayPartOf(frozen_, frozenShows_, bounds) : frozen_;
    const bool asWindow = mode_ == Mode::windowBySelection;
    overlay_ = std::make_unique<CaptureOverlayWindow>(
        part, monitor, bounds,
        [this, asWindow, part, bounds](const Rect& dragged) {
            if (!asWindow) return;
            picked_.reset();
            auto crop = capture::selectionCrop({dragged.x, dragged.y}, {dragged.maxX(), dragged.maxY()}, bounds,
                                               part->pixelWidth(), part->pixelHeight());
            if (!crop) return;
            if (auto image = part->cropped(crop->crop.x, crop->crop.y, crop->crop.width, crop->crop.height))
                picked_ = WindowImage{image, crop->shows};
        },
        [this](const TapEvent& event) { send(event); });
    overlay_->present();
}

void WaylandScreenCaptureBackend::hideCaptureOverlay() {
    ++armed_;
    pending_.reset();
    waiting_ = false;
    mode_ = Mode::none;
    frozen_.reset();
    picked_.reset();
    if (!overlay_) return;
    overlay_->set_visible(false);
    // Often called from inside the overlay's own gesture or key handler: it goes after this turn.
    Scheduler::main().post(0, [keep = std::shared_ptr<CaptureOverlayWindow>(std::move(overlay_))] { keep->destroy(); });
}

void WaylandScreenCaptureBackend::send(const TapEvent& event) {
    if (sink_)
        sink_(event);
    else
        WaylandEventTap::deliverOverlayEvent(event);
}

void WaylandScreenCaptureBackend::disarm() {
    TapEvent escape;
    escape.kind = TapEvent::Kind::keyDown;
    escape.key = TapKey::escape;
    send(escape);
}

}  // namespace velra::wayland
