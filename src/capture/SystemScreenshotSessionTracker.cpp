#include "capture/SystemScreenshotSessionTracker.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <tuple>

#include "capture/PermissionPreflight.h"
#include "capture/PermissionRelaunch.h"
#include "capture/ShotDelivery.h"
#include "core/Log.h"

namespace velra {

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

double wallClockNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

SystemScreenshotSessionTracker::SystemScreenshotSessionTracker()
    : SystemScreenshotSessionTracker(nullptr, systemEventTapFactory()) {}

SystemScreenshotSessionTracker::SystemScreenshotSessionTracker(std::shared_ptr<ScreenCaptureBackend> captures,
                                                               EventTapFactory tapFactory)
    : screenRecordingGranted(preflightScreenCaptureAccess()),
      inputMonitoringGranted(preflightListenEventAccess()),
      captures_(std::move(captures)),
      tapFactory_(std::move(tapFactory)) {}

SystemScreenshotSessionTracker::~SystemScreenshotSessionTracker() {
    // The poll goes first: destroying its handle ends it where it is suspended.
    permissionStatusTask = Task();
    removeEventTap();
    // An armed capture's overlay holds the pointer: it must not outlive us.
    if (pendingCaptureSessionID_ && captures_) captures_->hideCaptureOverlay();
}

ScreenCaptureBackend& SystemScreenshotSessionTracker::captures() {
    // Opened on first use, so a tracker that never captures never connects to the display.
    if (!captures_) captures_ = systemScreenCaptureBackend();
    return *captures_;
}

// ---- Permissions ----

void SystemScreenshotSessionTracker::refreshPermissionStatus() {
    const bool screen = preflightScreenCaptureAccess();
    const bool input = preflightListenEventAccess();
    publishPermissionFlags(screen, input);
}

void SystemScreenshotSessionTracker::publishPermissionFlags(bool screen, bool input) {
    if (verifiedPermissionSnapshot) {
        screen = verifiedPermissionSnapshot->screen;
        input = verifiedPermissionSnapshot->input;
    }
    screenRecordingGranted.set(screen);
    inputMonitoringGranted.set(input);
}

void SystemScreenshotSessionTracker::publishRefusal() {
    // A child's earlier answer would be published instead of the refusal just learnt (and the
    // screen need not be probed again for it).
    verifiedPermissionSnapshot.reset();
    publishPermissionFlags(false, inputMonitoringGranted.get());
}

void SystemScreenshotSessionTracker::startPermissionStatusPolling() {
    permissionStatusTask.cancel();
    permissionStatusTask = pollPermissionStatus(lifetime_.token());
}

Task SystemScreenshotSessionTracker::pollPermissionStatus(Lifetime::Token alive) {
    // A replaced poll runs on without a handle: it must not touch a tracker that is gone.
    for (int attempt = 0; attempt < kPermissionPollAttempts; ++attempt) {
        if (Task::currentIsCancelled() || !alive) co_return;
        auto snapshot = co_await awaitCallback<std::optional<VelraPermissionSnapshot>>(
            [](std::function<void(std::optional<VelraPermissionSnapshot>)> resume) {
                readFreshPermissionStatus(std::move(resume));
            });
        if (!alive) co_return;
        if (snapshot) {
            // An answer that arrives after a restart belongs to the old poll.
            if (Task::currentIsCancelled()) co_return;
            verifiedPermissionSnapshot = snapshot;
            refreshPermissionStatus();
            if (snapshot->screen && snapshot->input) {
                removePermissionRelaunchMarker();
                co_return;
            }
        } else {
            verifiedPermissionSnapshot.reset();
            refreshPermissionStatus();
        }
        if (attempt == kPermissionPollAttempts - 1) co_return;
        co_await sleepFor(1.0);
        if (!alive) co_return;
    }
}

// ---- Tracking ----

void SystemScreenshotSessionTracker::beginTracking(const Uuid& sessionID, std::optional<std::uint32_t> displayID,
                                                   bool showsCursor, DetectionHandler handler) {
    detectionHandler_ = std::move(handler);
    showsCursorInCaptures_ = showsCursor;
    if (activeSessionID_ == sessionID && eventTap_) {
        activeDisplayID_ = displayID;
        return;
    }
    activeSessionID_ = sessionID;
    activeDisplayID_ = displayID;
    observedKeyEventCount_ = 0;
    observedCaptureShortcutCount_ = 0;
    Logger::capture().notice(format(
        "Capture checkpoints v2: begin session %s; screen permission=%s; input permission=%s",
        sessionID.toString().c_str(), boolText(screenRecordingGranted.get()), boolText(inputMonitoringGranted.get())));
    clearPendingCapture();
    installEventTap();
    refreshPermissionStatus();
    captures().prepareCaptures();
}

void SystemScreenshotSessionTracker::endTracking(std::optional<Uuid> sessionID) {
    if (sessionID && sessionID != activeSessionID_) return;
    Logger::capture().notice(format("End capture tracking: key events=%ld; screenshot shortcuts=%ld",
                                    observedKeyEventCount_, observedCaptureShortcutCount_));
    activeSessionID_.reset();
    activeDisplayID_.reset();
    detectionHandler_ = nullptr;
    clearPendingCapture();
    removeEventTap();
    captures().finishCaptures();
}

void SystemScreenshotSessionTracker::handleActivation() {
    refreshPermissionStatus();
    startPermissionStatusPolling();
    if (activeSessionID_ && !eventTap_ && preflightListenEventAccess()) installEventTap();
}

void SystemScreenshotSessionTracker::installEventTap() {
    removeEventTap();
    if (!preflightListenEventAccess()) {
        Logger::capture().error("Screenshot tracking could not start: Input Monitoring is unavailable");
        return;
    }
    std::unique_ptr<EventTap> tap;
    if (tapFactory_) tap = tapFactory_([this](const TapEvent& event) { handleTapEvent(event); });
    if (!tap) {
        Logger::capture().error("Screenshot event tap creation failed");
        refreshPermissionStatus();
        return;
    }
    eventTap_ = std::move(tap);
    Logger::capture().notice(format("Capture listener installed: enabled=%s; mask=%llu",
                                    boolText(eventTap_->isEnabled()), static_cast<unsigned long long>(kEventTapMask)));
}

void SystemScreenshotSessionTracker::removeEventTap() { eventTap_.reset(); }

void SystemScreenshotSessionTracker::handleTapEvent(const TapEvent& event) {
    if (event.kind == TapEvent::Kind::disabledBySystem) {
        Logger::capture().error(format("Capture listener disabled by system; event type=%u", event.systemType));
        // A tap that cannot start again is dead: dropping it lets the next activation or
        // beginTracking install a new one.
        if (eventTap_ && !eventTap_->enable()) {
            Logger::capture().error("Capture listener could not restart");
            removeEventTap();
        }
        return;
    }
    if (!activeSessionID_) return;
    const Uuid session = *activeSessionID_;

    switch (event.kind) {
        case TapEvent::Kind::keyDown: {
            ++observedKeyEventCount_;
            if (event.isAutorepeat) return;
            switch (chordActionFor(event.key, event.modifiers)) {
                case ChordAction::captureDisplay: {
                    ++observedCaptureShortcutCount_;
                    Logger::capture().notice("Recognized Shift-Command-3");
                    const auto started = std::chrono::steady_clock::now();
                    captureFullDisplay(session);
                    const double ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                    Logger::capture().notice(format("Screenshot event callback finished in %f ms", ms));
                    break;
                }
                case ChordAction::armSelection:
                case ChordAction::armWindow: {
                    const bool selection = chordActionFor(event.key, event.modifiers) == ChordAction::armSelection;
                    armPendingCapture(session, selection ? CaptureType::selection : CaptureType::window);
                    // Where the desktop has its own interface for the chord, it takes the gesture.
                    clearScreenForArmedCapture(selection, !event.boundByDesktop);
                    break;
                }
                case ChordAction::disarm: clearPendingCapture(); break;
                case ChordAction::none: break;
            }
            return;
        }
        case TapEvent::Kind::leftMouseDown: {
            if (pendingCaptureSessionID_ != activeSessionID_) return;
            if (pendingCaptureType_ == CaptureType::window &&
                capture::isPointOnScreenshotToolbar(captures().onScreenWindows(true), event.location)) {
                isIgnoringScreenshotToolbarClick_ = true;
                return;
            }
            preparePendingCapture(event.location);
            return;
        }
        case TapEvent::Kind::leftMouseUp: {
            if (pendingCaptureSessionID_ != activeSessionID_) return;
            if (isIgnoringScreenshotToolbarClick_) {
                isIgnoringScreenshotToolbarClick_ = false;
                return;
            }
            const CaptureType type = pendingCaptureType_;
            ImageRef image;
            if (type == CaptureType::window)
                image = pendingWindowImage_ ? pendingWindowImage_ : captureWindow(event.location);
            else
                image = captureSelection(event.location);
            clearPendingCapture();
            deliverDetection(Detection{session, type, wallClockNow(), true, image});
            return;
        }
        case TapEvent::Kind::disabledBySystem: return;
    }
}

void SystemScreenshotSessionTracker::armPendingCapture(const Uuid& sessionID, CaptureType type) {
    clearPendingCapture();
    pendingCaptureSessionID_ = sessionID;
    pendingCaptureType_ = type;
    // The step dies with its handle, so it never reaches a tracker that is gone.
    pendingCaptureExpiry_ = Scheduler::main().schedule(kPendingCaptureLifetime, [this] { clearPendingCapture(); });
}

void SystemScreenshotSessionTracker::clearScreenForArmedCapture(bool selection, bool showOverlay) {
    if (!screenClearing_) {
        if (showOverlay) captures().showCaptureOverlay(selection);
        return;
    }
    const unsigned long arming = ++armingNumber_;
    pendingArming_ = arming;
    // The overlay (and on Wayland the frozen image it shows) waits for the clear screen, and a
    // stream's frame newer than the clearing.
    const std::uint64_t framesBefore = captures().directFramesSeen();
    auto answeredAtOnce = std::make_shared<bool>(true);
    screenClearing_(false, [this, alive = lifetime_.token(), arming, selection, showOverlay, framesBefore,
                            answeredAtOnce](std::shared_ptr<void> hold) {
        if (!alive || pendingArming_ != arming || !pendingCaptureSessionID_) return;
        pendingCaptureHold_ = std::move(hold);
        if (!showOverlay) return;
        if (*answeredAtOnce) {
            captures().showCaptureOverlay(selection);
            return;
        }
        captures().whenDirectImageFresh(framesBefore, [this, alive = lifetime_.token(), arming, selection](bool) {
            // A stale stream is set aside by the back end: the overlay then asks the desktop.
            if (alive && pendingArming_ == arming && pendingCaptureSessionID_) captures().showCaptureOverlay(selection);
        });
    });
    *answeredAtOnce = false;
}

void SystemScreenshotSessionTracker::clearPendingCapture() {
    pendingArming_ = 0;
    pendingCaptureHold_.reset();
    const bool wasArmed = pendingCaptureSessionID_.has_value();
    pendingCaptureSessionID_.reset();
    pendingCaptureExpiry_.cancel();
    pendingCaptureType_ = CaptureType::selection;
    pendingSelectionStartPoint_.reset();
    pendingSelectionDisplayBounds_.reset();
    pendingSelectionDisplayImage_.reset();
    pendingWindowImage_.reset();
    isIgnoringScreenshotToolbarClick_ = false;
    if (wasArmed) captures().hideCaptureOverlay();
}

void SystemScreenshotSessionTracker::deliverTo(DetectionHandler receiver, Detection detection) {
    // A hop quitting still runs (captureHandoff): the image taken is never dropped with the loop.
    captureHandoff::post([receiver = std::move(receiver), detection = std::move(detection)] {
        if (receiver) receiver(detection);
    });
}

void SystemScreenshotSessionTracker::finishPendingCaptures() {
    // Chords already sent are read and captured now, then every capture goes on its way.
    if (eventTap_) eventTap_->processPendingEvents();
    // Captures waiting for a clear screen read it as it is: there is no later frame to wait for.
    for (auto& read : displayReads_) read.cleared = true;
    readClearedDisplays();
    captureHandoff::runPending();
}

void SystemScreenshotSessionTracker::deliverDetection(Detection detection, DetectionHandler completion) {
    deliverTo(completion ? std::move(completion) : detectionHandler_, std::move(detection));
}

// ---- Captures ----

void SystemScreenshotSessionTracker::captureFullDisplay(const Uuid& sessionID) {
    const double createdAt = wallClockNow();
    DetectionHandler receiver = detectionHandler_;
    const std::uint32_t display = activeDisplayID_ ? *activeDisplayID_ : captures().mainDisplayID().value_or(0);
    Logger::capture().notice(format("Full-display capture requested; display=%u", display));

    const unsigned long number = ++displayReadNumber_;
    displayReads_.push_back(DisplayRead{sessionID, createdAt, std::move(receiver), display, number, false, nullptr});
    if (!screenClearing_) {
        displayReads_.back().cleared = true;
        readClearedDisplays();
        return;
    }
    // Read at once when nothing of ours shows; else once a frame without it has been shown, and
    // where the direct image is a stream's frame, once a frame newer than the clearing has come
    // (the newest one may still show what was cleared).
    const std::uint64_t framesBefore = captures().directFramesSeen();
    auto answeredAtOnce = std::make_shared<bool>(true);
    screenClearing_(true, [this, alive = lifetime_.token(), number, framesBefore,
                           answeredAtOnce](std::shared_ptr<void> hold) {
        if (!alive) return;
        auto markCleared = [this, number](std::shared_ptr<void> hold, bool stale) {
            for (auto& read : displayReads_) {
                if (read.number != number) continue;
                read.cleared = true;
                read.stale = stale;
                read.hold = std::move(hold);
            }
            readClearedDisplays();
        };
        if (*answeredAtOnce) {
            markCleared(std::move(hold), false);
            return;
        }
        captures().whenDirectImageFresh(framesBefore, [this, alive = lifetime_.token(), markCleared,
                                                       hold = std::move(hold)](bool fresh) mutable {
            if (alive) markCleared(std::move(hold), !fresh);
        });
    });
    *answeredAtOnce = false;
}

void SystemScreenshotSessionTracker::readClearedDisplays() {
    // In chord order: a later chord whose screen was clear at once waits for an earlier one.
    if (readingDisplays_) return;
    readingDisplays_ = true;
    while (!displayReads_.empty() && displayReads_.front().cleared) {
        DisplayRead read = std::move(displayReads_.front());
        displayReads_.pop_front();
        readDisplay(std::move(read));
    }
    readingDisplays_ = false;
}

void SystemScreenshotSessionTracker::readDisplay(DisplayRead read) {
    // One probe per chord: each opens a connection of its own, and on X11 the answer cannot change
    // between the direct image and the fallback.
    const bool screenCaptureGranted = preflightScreenCaptureAccess();
    if (screenCaptureGranted && !read.stale && captures().hasDirectDisplayImage()) {
        ImageRef image = captures().directDisplayImage(read.displayID);
        if (image) {
            read.hold.reset();  // the screen is read: our layers may come back
            const Rect bounds = captures().displayBounds(read.displayID).value_or(
                Rect{0, 0, image->pointSize().width, image->pointSize().height});
            image = imageWithPointer(image, bounds);
            // Its PNG starts now, rather than after the hops to the writer.
            encodeShotAhead(image);
            Logger::capture().notice(format("Legacy display frame available: %ldx%ld",
                                            static_cast<long>(image->pixelWidth()),
                                            static_cast<long>(image->pixelHeight())));
            deliverDetection(Detection{read.sessionID, CaptureType::display, read.createdAt, true, image},
                             read.receiver);
            return;
        }
    }
    if (screenCaptureGranted) {
        Logger::capture().notice("Legacy frame unavailable; requesting ScreenCaptureKit fallback");
        captureDisplayWithScreenCaptureKit(this, lifetime_.token(), captures_, read.receiver, read.sessionID,
                                           read.createdAt, read.displayID, showsCursorInCaptures_,
                                           std::move(read.hold))
            .detach();
        return;
    }
    read.hold.reset();
    Logger::capture().error("Full-display capture stopped: Screen Recording preflight is false");
    publishRefusal();
    deliverDetection(
        Detection{read.sessionID, CaptureType::display, read.createdAt, true, nullptr, CaptureFailure::refused},
        read.receiver);
}

Task SystemScreenshotSessionTracker::captureDisplayWithScreenCaptureKit(
    SystemScreenshotSessionTracker* self, Lifetime::Token alive, std::shared_ptr<ScreenCaptureBackend> captures,
    DetectionHandler receiver, Uuid sessionID, double createdAt, std::uint32_t displayID, bool showsCursor,
    std::shared_ptr<void> hold) {
    // Runs on a later turn, after the tap's callback has returned. It keeps the capture backend
    // alive itself; the tracker is only needed for its handler when no receiver was taken.
    std::string error;
    ImageRef image;
    CaptureFailure why = CaptureFailure::failed;
    if (captures->deliversDisplayImagesLater()) {
        auto later = co_await awaitCallback<std::tuple<ImageRef, CaptureFailure, std::string>>(
            [&captures, displayID](std::function<void(std::tuple<ImageRef, CaptureFailure, std::string>)> resume) {
                captures->fallbackDisplayImageLater(displayID, [resume](ImageRef i, CaptureFailure w, std::string e) {
                    resume({std::move(i), w, std::move(e)});
                });
            });
        image = std::move(std::get<0>(later));
        why = std::get<1>(later);
        error = std::move(std::get<2>(later));
    } else {
        image = captures->fallbackDisplayImage(displayID, &error);
    }
    hold.reset();
    if (image && showsCursor) {
        // A plain screen image has no pointer in it: draw it in, as the fast path does.
        const Rect bounds = captures->displayBounds(displayID).value_or(
            Rect{0, 0, image->pointSize().width, image->pointSize().height});
        auto pointer = captures->pointerLocation();
        auto cursor = captures->currentCursor();
        if (pointer && cursor) image = capture::drawPointer(image, bounds, *pointer, *cursor);
    }
    if (image) {
        Logger::capture().notice(format("ScreenCaptureKit frame available: %ldx%ld",
                                        static_cast<long>(image->pixelWidth()),
                                        static_cast<long>(image->pixelHeight())));
    } else {
        Logger::capture().error(format("Display screenshot failed: %s", error.c_str()));
        // Where the desktop keeps the user's answer, a refusal is learnt only now: the home's
        // gate must see it, or Start presents again and the way back is never offered. A fresh
        // child's answer replaces the one kept from before (it would be published instead); a
        // refusal is this process's own answer, published at once.
        if (alive) {
            if (why == CaptureFailure::refused) self->publishRefusal();
            self->startPermissionStatusPolling();
        }
    }
    if (!receiver && alive) receiver = self->detectionHandler_;
    deliverTo(std::move(receiver), Detection{sessionID, CaptureType::display, createdAt, true, image, why});
    co_return;
}

void SystemScreenshotSessionTracker::preparePendingCapture(Point point) {
    if (pendingCaptureType_ == CaptureType::window) {
        pendingWindowImage_ = captureWindow(point);
        return;
    }
    pendingSelectionStartPoint_ = point;
    std::uint32_t display = 0;
    if (auto under = captures().displaysWithPoint(point, 1); !under.empty())
        display = under.front();
    else
        display = activeDisplayID_ ? *activeDisplayID_ : captures().mainDisplayID().value_or(0);
    pendingSelectionDisplayBounds_ = captures().displayBounds(display);
    pendingSelectionDisplayImage_ =
        captures().hasDirectDisplayImage() ? captures().directDisplayImage(display) : nullptr;
    // The rectangle is drawn only now, after the image was taken, so it never shows in it.
    captures().beginSelectionFeedback(point);
}

ImageRef SystemScreenshotSessionTracker::captureWindow(Point point) {
    auto window = capture::windowUnderPoint(captures().onScreenWindows(false), point);
    if (!window) return nullptr;
    auto image = captures().windowImage(window->number, window->bounds);
    if (!image || !image->image) return nullptr;
    return imageWithPointer(image->image, image->shows);
}

ImageRef SystemScreenshotSessionTracker::captureSelection(Point endPoint) {
    if (!pendingSelectionStartPoint_ || !pendingSelectionDisplayBounds_ || !pendingSelectionDisplayImage_)
        return nullptr;
    const ImageRef& display = pendingSelectionDisplayImage_;
    auto crop = capture::selectionCrop(*pendingSelectionStartPoint_, endPoint, *pendingSelectionDisplayBounds_,
                                       display->pixelWidth(), display->pixelHeight());
    if (!crop) return nullptr;
    ImageRef cropped = display->cropped(crop->crop.x, crop->crop.y, crop->crop.width, crop->crop.height);
    if (!cropped) return nullptr;
    return imageWithPointer(cropped, crop->shows);
}

ImageRef SystemScreenshotSessionTracker::imageWithPointer(const ImageRef& image, const Rect& shows) {
    if (!showsCursorInCaptures_ || !image) return image;
    // Where the pointer is now, not where the triggering event was.
    auto pointer = captures().pointerLocation();
    if (!pointer || !shows.contains(*pointer)) return image;
    auto cursor = captures().currentCursor();
    if (!cursor) return image;
    return capture::drawPointer(image, shows, *pointer, *cursor);
}

}  // namespace velra
