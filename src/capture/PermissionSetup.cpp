/*
 * Turns a missing permission into a request, an explanation and a re-check. allowPermission starts
 * the path: it looks whether the permission is already there, then requests it, tries to open a
 * settings pane and publishes help text for the sheet. After a stored refusal on Wayland the
 * desktop's answer comes through a callback; elsewhere a request only looks again. When Velra
 * loses and regains the focus after a refused request, a cancellable task watches the tracker's
 * published flags and closes the sheet once the permission shows. The return candidate and the
 * deactivation flag link these steps.
 */
#include "capture/PermissionSetup.h"

#include <gio/gio.h>

#include <cstdlib>

#include "capture/PermissionPreflight.h"
#include "capture/PermissionRelaunch.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/PortalClient.h"
#include "platform/WaylandSession.h"
#include "platform/X11Session.h"

namespace velra {

namespace {

constexpr const char* kSetupCompletedKey = "velra.permissionSetupCompleted";
constexpr const char* kRestartPendingKey = "velra.permissionRestartPending";

// Empty until setPrivacySettingsOpenerForTesting fills it. Once set it replaces the desktop's
// opener wholly: when it returns false, openDesktopPrivacySettings is not tried after it.
PrivacySettingsOpener gOpener;

// The request that asks a Wayland desktop again after it refused; one at a time.
std::unique_ptr<portal::Request> gScreenshotRequest;

// GNOME's Settings, where installed.
bool openDesktopPrivacySettings(PermissionSetupKind) {
    // No settings pane grants a Wayland client the screen: the desktop's own request does.
    if (wayland::runsOnWayland()) return false;
    gchar* program = g_find_program_in_path("gnome-control-center");
    if (!program) return false;
    GError* error = nullptr;
    // Reaped by GSubprocess; Velra does not wait for Settings.
    GSubprocess* child = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, program, "privacy", nullptr);
    // The path is needed only for the spawn, so it is freed before the result is examined, which
    // covers success and failure alike.
    g_free(program);
    if (!child) {
        if (error) g_error_free(error);
        return false;
    }
    // Giving up this reference does not end the started process.
    g_object_unref(child);
    return true;
}

}  // namespace

void refreshPermissionSetupState() {
    const bool granted = preflightScreenCaptureAccess() && preflightListenEventAccess();
    auto& defaults = UserDefaults::standard();
    const bool pending = defaults.boolForKey(kRestartPendingKey);
    // Before the home screen was reached nothing is written, so a pending restart stays pending
    // for a later call.
    if (!defaults.boolForKey("velra.didEnterHome")) return;
    // Written with the current result, so a permission that has gone away turns the stored flag
    // back to false.
    defaults.setBool(kSetupCompletedKey, granted);
    if (pending) defaults.setBool(kRestartPendingKey, false);
}

// Only the path after a stored refusal uses `answered`. Without a portal (false) and without a
// refusal (true) it is dropped uncalled.
bool requestScreenshotsFromDesktop(DesktopAnswered answered) {
    if (!portal::interfaceVersion(portal::kScreenshotInterface)) return false;
    if (!portal::screenshotsRefused()) return true;
    // A stored "no" answers every request at once, without a question: the desktop asks again
    // only once Velra's stored answer is gone.
    gScreenshotRequest.reset();
    // Shared so that both nested callbacks use one callable, which lives on after this function
    // has returned.
    auto tell = std::make_shared<DesktopAnswered>(std::move(answered));
    portal::forgetScreenshotRefusal([tell](bool cleared) {
        if (!cleared) {
            Logger::permissions().error("The desktop's stored refusal of Velra's screenshots could not be cleared");
            // The default argument is an empty function, and calling one throws
            // std::bad_function_call, hence the test.
            if (*tell) (*tell)(false, desktopAnswerHelp::storeUnchangeable);
            return;
        }
        gScreenshotRequest = portal::takeScreenshot(false, [tell](portal::ScreenshotResult result) {
            using Outcome = portal::ScreenshotResult::Outcome;
            const bool allowed = result.status == Outcome::taken;
            Logger::permissions().notice(allowed ? "The desktop allows Velra's screenshots again"
                                                 : "The desktop still does not allow Velra's screenshots: " +
                                                       result.error);
            // Dropped after this turn: this is its own answer.
            Scheduler::main().post(0, [keep = std::shared_ptr<portal::Request>(std::move(gScreenshotRequest))] {});
            // A taken screenshot carries an empty help string; an outcome that is neither taken
            // nor refused is told as a failure.
            if (*tell)
                (*tell)(allowed, allowed                             ? std::string()
                                 : result.status == Outcome::refused ? desktopAnswerHelp::refused
                                                                     : desktopAnswerHelp::failed);
        });
    });
    // False whatever the callbacks report, so allowPermission takes its not-granted branch and
    // keeps the sheet open.
    return false;
}

bool requestScreenCaptureAccess(DesktopAnswered answered) {
    // Comparing the addresses tells whether the system backend is in place. With another one the
    // desktop is not asked, even on Wayland, and the preflight decides.
    if (&permissionBackend() == &systemPermissionBackend() && wayland::runsOnWayland())
        return requestScreenshotsFromDesktop(std::move(answered));
    return preflightScreenCaptureAccess();
}
// Nothing is asked of the user here; the result is that of one more preflight.
bool requestListenEventAccess() { return preflightListenEventAccess(); }

const char* privacySettingsAnchor(PermissionSetupKind kind) {
    return kind == PermissionSetupKind::screenCapture ? "Privacy_ScreenCapture" : "Privacy_ListenEvent";
}

bool openPrivacySettingsPane(PermissionSetupKind kind) {
    return gOpener ? gOpener(kind) : openDesktopPrivacySettings(kind);
}

void setPrivacySettingsOpenerForTesting(PrivacySettingsOpener opener) { gOpener = std::move(opener); }

// The causes are tested from the widest to the narrowest: Wayland, XWayland, no display, then the
// single capability. Each text relies on the earlier causes being ruled out, so the order matters.
std::string missingPermissionExplanation(PermissionSetupKind kind) {
    if (wayland::runsOnWayland()) {
        if (kind == PermissionSetupKind::inputMonitoring)
            return "On Wayland Velra hears the screenshot shortcuts in its own windows only. Open Velra from your "
                   "desktop session.";
        if (!portal::interfaceVersion(portal::kScreenshotInterface))
            return "Your desktop offers no screenshot portal. Install xdg-desktop-portal with your desktop\u2019s "
                   "portal (GNOME, KDE or wlroots), then open Velra again.";
        // Provisional in allowPermission's use: if the desktop refuses or fails, the request's
        // callback puts its own help in place of this text.
        return "Velra asked your desktop again. Choose Allow when it asks about screenshots.";
    }
    if (x11::isWaylandSession())
        return "Velra runs here through XWayland, where it can\u2019t see the desktop\u2019s windows or keys. Open "
               "Velra from your Wayland session, without GDK_BACKEND=x11.";
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as an unset one.
    if (!display || !*display) return "Velra can\u2019t reach an X display. Open Velra from your desktop session.";
    if (kind == PermissionSetupKind::screenCapture)
        return "The X server doesn\u2019t let Velra read the screen. Open Velra on the display you present on.";
    return "The X server has no RECORD extension, so Velra can\u2019t recognize screenshot shortcuts. Enable RECORD "
           "in the X server\u2019s configuration, then restart your session.";
}

// ---- PermissionSetupFlow ----

PermissionSetupFlow::PermissionSetupFlow(SystemScreenshotSessionTracker& tracker,
                                         Observable<std::optional<PermissionSetupKind>>& activePermissionSheet)
    : tracker_(tracker), activePermissionSheet_(activePermissionSheet) {
    // An explanation belongs to the sheet it was given for.
    sheetChange_ = activePermissionSheet_.observe([this](const std::optional<PermissionSetupKind>&) {
        if (!missingPermissionHelp.get().empty()) missingPermissionHelp.set(std::string());
    });
}

PermissionSetupFlow::~PermissionSetupFlow() {
    // The observer captures `this`, while the observable belongs to someone else and may outlive
    // the flow. Left connected, a later sheet change would reach a destroyed object.
    sheetChange_.disconnect();
    // The re-check's frame goes with its handle (a member), so it never runs again.
}

void PermissionSetupFlow::allowPermission() {
    // A copy, so the steps below keep to one kind even if the sheet changes while they run.
    const auto kind = activePermissionSheet_.get();
    if (!kind) return;
    // Set before the request, with the flag cleared, so a loss of focus during this attempt counts
    // and one from an earlier attempt does not.
    permissionSettingsReturnCandidate = kind;
    permissionSettingsDidDeactivateVelra = false;

    const bool screen = *kind == PermissionSetupKind::screenCapture;
    const bool alreadyGranted = screen ? preflightScreenCaptureAccess() : preflightListenEventAccess();
    if (alreadyGranted) {
        tracker_.refreshPermissionStatus();
    } else {
        // Comes before the request, so the watcher is armed by the time the user can grant
        // anything.
        if (grantTakesEffectAfterRelaunch(*kind)) armPermissionRelaunchWatcher();
        // The answer may arrive after the flow is gone, so the callback tests this token before it
        // touches a member.
        auto alive = lifetime_.token();
        const bool granted = screen ? requestScreenCaptureAccess([this, alive](bool allowed, std::string help) {
            if (!alive) return;
            if (allowed) {
                // The published flag turns, and the home closes the sheet.
                tracker_.refreshPermissionStatus();
                tracker_.startPermissionStatusPolling();
                return;
            }
            // By the time the answer comes the user may have closed the sheet or gone on to the
            // other permission, whose sheet must not show this text.
            if (activePermissionSheet_.get() == PermissionSetupKind::screenCapture) missingPermissionHelp.set(help);
        })
                                    : requestListenEventAccess();
        tracker_.refreshPermissionStatus();
        tracker_.startPermissionStatusPolling();
        if (!granted) {
            // The sheet stays open with the candidate set; the re-check follows the user's return.
            // No settings panel can grant screen reading or RECORD, so the sheet always says what
            // is missing, whether or not a panel opened.
            openPrivacySettingsPane(*kind);
            missingPermissionHelp.set(missingPermissionExplanation(*kind));
            return;
        }
        removePermissionRelaunchMarker();
    }
    // Cleared before the sheet closes, so observers of the closing already find no return pending.
    permissionSettingsReturnCandidate.reset();
    permissionSettingsDidDeactivateVelra = false;
    activePermissionSheet_.set(std::nullopt);
}

void PermissionSetupFlow::handleAppDidResignActive() {
    if (permissionSettingsReturnCandidate) permissionSettingsDidDeactivateVelra = true;
}

void PermissionSetupFlow::handleAppDidBecomeActive() {
    // The flag and the candidate are not cleared here, so each later activation starts the
    // re-check afresh until one succeeds or the flow is reset.
    if (!permissionSettingsDidDeactivateVelra || !permissionSettingsReturnCandidate) return;
    // The old task must be cancelled before its handle is overwritten, or two re-checks could run
    // side by side.
    permissionRecognitionTask.cancel();
    permissionRecognitionTask = runPermissionRecognition(lifetime_.token(), *permissionSettingsReturnCandidate);
}

void PermissionSetupFlow::resetForAccountChange() {
    permissionRecognitionTask.cancel();
    permissionSettingsReturnCandidate.reset();
    permissionSettingsDidDeactivateVelra = false;
}

// Reads the flag up to 20 times, 0.5 seconds apart, and so gives up after about 10 seconds. The
// sheet then stays open and the candidate stays set, which lets the next return to Velra try
// again.
Task PermissionSetupFlow::runPermissionRecognition(Lifetime::Token alive, PermissionSetupKind kind) {
    // A replaced re-check starts on its own later turn, possibly after the flow is gone.
    if (Task::currentIsCancelled() || !alive) co_return;
    tracker_.startPermissionStatusPolling();
    for (int check = 1; check <= kRecognitionChecks; ++check) {
        const bool slept = co_await sleepFor(kRecognitionInterval);
        (void)slept;  // a shortened sleep is no error: the check below ends a cancelled task
        // Tested after each sleep and before any member is used, since the flow may have been
        // destroyed meanwhile.
        if (Task::currentIsCancelled() || !alive) co_return;
        const bool granted = kind == PermissionSetupKind::inputMonitoring ? tracker_.inputMonitoringGranted.get()
                                                                          : tracker_.screenRecordingGranted.get();
        if (granted) {
            removePermissionRelaunchMarker();
            // Another permission's sheet may be open by now; that one is left alone.
            if (activePermissionSheet_.get() == kind) activePermissionSheet_.set(std::nullopt);
            permissionSettingsReturnCandidate.reset();
            permissionSettingsDidDeactivateVelra = false;
            co_return;
        }
    }
}

}  // namespace velra
