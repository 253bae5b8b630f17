#include "app/AppDelegate.h"

#include <giomm/file.h>
#include <giomm/simpleaction.h>
#include <glib-unix.h>
#include <gtkmm/init.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "home/HomeSourceOptionsModel.h"
#include "account/IncomingURL.h"
#include "app/ContentView.h"
#include "app/InstanceHandOff.h"
#include "app/TrafficLightPill.h"
#include "capture/CaptureModel.h"
#include "capture/PermissionSetup.h"
#include "capture/ShotDelivery.h"
#include "capture/VelraPermissionSnapshot.h"
#include "capture/VelraShotsStorage.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "export/VelraExportOutput.h"
#include "platform/X11ForeignDestroy.h"
#include "presentation/PresentationSessionController.h"
#include "recents/RecentsModel.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/VelraWindowMotionLock.h"
#include "ui/WindowSizeManager.h"
#include "updates/VelraUpdater.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"
#include "web/AdultSiteGuard.h"

namespace velra {

namespace {
AppDelegate* gShared = nullptr;

}  // namespace

AppDelegate* AppDelegate::shared() { return gShared; }

AppDelegate::AppDelegate(Glib::RefPtr<Gtk::Application> app) : app_(std::move(app)) { gShared = this; }

AppDelegate::~AppDelegate() {
    // The window goes first: its content view reports to us while it is destroyed.
    window_.reset();
    if (gShared == this) gShared = nullptr;
}

namespace {

bool gTerminationRequestedEarly = false;

gboolean onTerminationSignal(gpointer) {
    if (AppDelegate* delegate = AppDelegate::shared())
        delegate->requestTermination();
    else
        gTerminationRequestedEarly = true;
    return G_SOURCE_CONTINUE;
}

}  // namespace

void AppDelegate::catchTerminationSignals() {
    // Logging out sends SIGTERM (and SIGHUP to programs started from a terminal); Ctrl+C sends
    // SIGINT. Each ends the application the way closing its window does, so the termination steps
    // run while everything is still in place and the exit is 0. GLib's handler only notes the
    // signal; the main loop acts on it, so one during the set-up waits for the loop.
    static bool caught = false;
    if (caught) return;
    caught = true;
    for (int signum : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signum, onTerminationSignal, nullptr);
}

int AppDelegate::run(int argc, char** argv, const std::function<bool()>& prepare) {
    catchTerminationSignals();
    Glib::set_application_name("Velra");
    // Made through C: gtkmm's own constructor opens the display at once, and the options are
    // parsed before any display is needed, so --help and --version answer anywhere (the toolkit
    // opens its display in `prepare`). The arguments left are URLs (sign-in callbacks).
    Gtk::init_gtkmm_internals();
    Glib::RefPtr<Gtk::Application> app = Glib::wrap(gtk_application_new(kApplicationID, G_APPLICATION_HANDLES_OPEN));
    GApplication* gapp = G_APPLICATION(app->gobj());
    g_application_set_option_context_parameter_string(gapp, "[URL…]");
    g_application_set_option_context_summary(gapp, "Presents an image, a website or a prototype and takes the "
                                                   "screenshots of the session.");
    app->add_main_option_entry(Gio::Application::OptionType::BOOL, "version", '\0', "Print the version and exit");
    app->add_main_option_entry(Gio::Application::OptionType::BOOL, kPermissionStatusOption + 2, '\0',
                               "Print the screen-capture and input permissions as JSON and exit (as the only "
                               "argument)");
    // An argument that is not UTF-8 is no URL of ours, and GApplication cannot hand it to a running
    // instance: it is refused here, before the application sees it. Options stay for GApplication.
    std::vector<char*> forwarded{argc > 0 ? argv[0] : const_cast<char*>("velra")};
    std::vector<std::string> uris;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' && !acceptIncomingArgument(argv[i])) continue;
        forwarded.push_back(argv[i]);
        if (argv[i][0] == '-') continue;
        // As GApplication names what it opens.
        GFile* file = g_file_new_for_commandline_arg(argv[i]);
        char* uri = g_file_get_uri(file);
        uris.emplace_back(uri);
        g_free(uri);
        g_object_unref(file);
    }
    forwarded.push_back(nullptr);

    app->signal_handle_local_options().connect(
        [&prepare, gapp, &uris, argv](const Glib::RefPtr<Glib::VariantDict>& options) -> int {
            if (options->contains("version")) {
                std::printf("Velra %s\n", VELRA_VERSION);
                return 0;
            }
            // Among other arguments the permission-status option counts for nothing; the
            // application starts.
            if (!prepare()) return 1;
            // A running instance takes this launch's activation or URLs, and answers; without an
            // answer this launch becomes the running instance.
            switch (registerOrHandOff(gapp, uris, argv)) {
                case InstanceHandOff::primary: return -1;
                case InstanceHandOff::handedOver: return 0;
                case InstanceHandOff::unanswered: return 1;
            }
            return -1;
        },
        false);

    AppDelegate delegate(app);

    // The first activation launches; later ones (a second launch) reopen.
    app->signal_activate().connect([&delegate] {
        if (!delegate.launched_) delegate.applicationDidFinishLaunching();
        else delegate.applicationShouldHandleReopen();
    });
    app->signal_open().connect([&delegate](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
        if (!delegate.launched_) delegate.applicationDidFinishLaunching();
        std::vector<std::string> urls;
        for (const auto& f : files) urls.push_back(f->get_uri());
        delegate.openURLs(urls);
    });
    app->signal_shutdown().connect([&delegate] { delegate.applicationWillTerminate(); });
    // A signal that came before there was a delegate to tell.
    if (gTerminationRequestedEarly)
        Glib::signal_idle().connect_once([&delegate] { delegate.requestTermination(); });

    return app->run(static_cast<int>(forwarded.size()) - 1, forwarded.data());
}

void AppDelegate::applicationDidFinishLaunching() {
    launched_ = true;
    // Every window of ours, offscreen ones included, survives another program destroying it.
    x11::treatForeignDestroyAsClose();
    // The blocked-site list is large: it is ready long before anyone can type an address.
    prepareAdultHostSet();
    VelraUpdater::shared();
    // Writes a process ended part-way left behind are seen to before anything lists the folders,
    // and screenshots an earlier run could not write are written now if they can be: on the
    // shots' writer, ahead of new shots, so the main thread never waits on the disk for them; the
    // recents are read once they are done.
    unsavedShots::prepareAtLaunchInBackground(activeAccountID());

    const bool didEnterHome = UserDefaults::standard().boolForKey("velra.didEnterHome");
    if (didEnterHome) refreshPermissionSetupState();
    const int height = initialWindowHeight(didEnterHome);

    window_ = std::make_unique<BorderlessKeyWindow>(kMainWindowWidth, height);
    window_->setCastsShadow(true);
    auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    frame->add_css_class("velra-window-frame");
    frame->set_overflow(Gtk::Overflow::HIDDEN);
    contentView_ = Gtk::make_managed<ContentView>();
    frame->append(*contentView_);
    // Closing the window ends the application: the termination steps run while the window and
    // the home are still whole. Should the view go some other way, they run before it does.
    window_->signal_close_request().connect(
        [this] {
            if (!mayQuitNow()) return true;
            applicationWillTerminate();
            return false;
        },
        false);
    contentView_->signal_destroy().connect([this] {
        applicationWillTerminate();
        contentView_ = nullptr;
    });
    window_->set_child(*frame);
    window_->set_title("Velra");
    app_->add_window(*window_);

    // Every quit the user asks for goes through here ("app.quit"), windows of other floors included.
    auto quit = Gio::SimpleAction::create("quit");
    quit->signal_activate().connect([this](const Glib::VariantBase&) { requestQuit(); });
    app_->add_action(quit);

    // Ctrl+Q quits, as the window pill's close does and as Linux programs do.
    auto quitKey = Gtk::ShortcutController::create();
    quitKey->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string("<Control>q"), Gtk::CallbackAction::create([](Gtk::Widget&, const Glib::VariantBase&) {
            TrafficLightPill::terminateApplication();
            return true;
        })));
    window_->add_controller(quitKey);

    // Cursors are arbitrated by the cursor coordinator, not by the widgets' own cursors; the window
    // moves by its background and holds still under motion leases.
    auto& port = window_->port();
    port.setCursorRectsEnabled(false);
    port.setMovableByWindowBackground(true);
    port.setAcceptsMouseMovedEvents(true);
    installShellMotionLeaseKeeper();

    window_->centerOnScreen();
    window_->makeKeyAndOrderFront();

    WindowSizeManager::shared().setWindow(&port);
    tellOfDamagedSettings();

    if (const char* image = std::getenv("VELRA_PRESENT_AT_LAUNCH"); image && *image) presentAtLaunch(image);
}

// VELRA_PRESENT_AT_LAUNCH names an image that the home presents as soon as it has loaded its
// recents, through the same steps as choosing the file and pressing Start: the kill tests and the
// stress tool start a presentation in every round without the file chooser's long road.
void AppDelegate::presentAtLaunch(std::filesystem::path image) {
    auto imported = std::make_shared<bool>(false);
    auto rounds = std::make_shared<int>(0);
    Glib::signal_timeout().connect(
        [this, image = std::move(image), imported, rounds] {
            if (++*rounds > 1200 || terminated_) return false;  // a minute at most
            FreeHomeView* home = contentView_ ? contentView_->state().homeView() : nullptr;
            if (!home || !home->recents().loadedRecentAccountID.get() ||
                home->recents().loadedRecentAccountID.get() != activeAccountID())
                return true;
            if (!*imported) {
                *imported = true;
                home->importImage(image);
                return true;
            }
            if (!home->options().selectedImage.get() || home->options().isImportingImage.get()) return true;
            home->startButtonAction();
            return false;
        },
        50);
}

std::pair<std::string, std::string> AppDelegate::settingsDamageNotice(
    bool restoredFromBackup, const std::optional<std::filesystem::path>& setAside) {
    std::string text = restoredFromBackup
                           ? "Velra started from the last good copy of your settings."
                           : "Their last good copy could not be read either, so Velra kept what still read. "
                             "Other settings are back at their defaults, and you may need to sign in again.";
    if (setAside) text += " The damaged file is kept as \u201c" + setAside->string() + "\u201d.";
    return {"Velra\u2019s settings file was damaged", text};
}

// Once, at the launch that found the file damaged: it is written back at once, so the next launch
// finds it whole.
void AppDelegate::tellOfDamagedSettings() {
    const auto damage = UserDefaults::standard().takeDamageAtLoad();
    if (!damage || !window_) return;
    const auto [heading, text] = settingsDamageNotice(damage->restoredFromBackup, damage->setAside);
    // Not modal: it tells, and the user goes on as they please.
    settingsNotice_ = std::make_unique<Gtk::MessageDialog>(*window_, heading, false, Gtk::MessageType::WARNING,
                                                           Gtk::ButtonsType::OK, false);
    settingsNotice_->set_title(heading);
    settingsNotice_->set_secondary_text(text);
    settingsNotice_->signal_response().connect([this](int) {
        Glib::signal_idle().connect_once([this] {
            if (settingsNotice_) settingsNotice_->hide();
            settingsNotice_.reset();
        });
    });
    settingsNotice_->present();
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) { handleIncomingURL(urls); }

bool AppDelegate::applicationShouldHandleReopen() {
    if (!window_) return true;
    window_->unminimize();  // harmless when not minimised
    window_->makeKeyAndOrderFront();
    return true;
}

void AppDelegate::requestTermination() {
    quitsWithoutAsking_ = true;
    if (window_ && !terminated_) {
        window_->close();
        return;
    }
    app_->quit();
}

void AppDelegate::requestQuit() {
    if (!mayQuitNow()) return;
    if (window_ && !terminated_) {
        window_->close();
        return;
    }
    app_->quit();
}

bool AppDelegate::mayQuitNow() {
    if (quitsWithoutAsking_ || terminated_) return true;
    if (quitNotice_) {
        quitNotice_->present();
        return false;
    }
    ContentViewState* state = contentView_ ? &contentView_->state() : nullptr;
    FreeHomeView* home = state ? state->homeView() : nullptr;
    if (!home || !window_) return true;
    // What the termination's first step would do, done now so that the user hears of what it left.
    if (state->systemScreenshotTracker) state->systemScreenshotTracker->finishPendingCaptures();
    const auto notice = CaptureModel::heldShotsNotice(home->capture().flushPendingScreenshotDeliveries());
    if (!notice) return true;
    Logger::capture().notice("Quitting waits for the user: " + notice->heading + ". " + notice->text);
    quitNotice_ = std::make_unique<Gtk::MessageDialog>(*window_, notice->heading, false, Gtk::MessageType::WARNING,
                                                       Gtk::ButtonsType::NONE, true);
    quitNotice_->set_title(notice->heading);
    quitNotice_->set_secondary_text(notice->text);
    if (notice->losesShots) {
        quitNotice_->add_button("Keep Velra Open", Gtk::ResponseType::CANCEL);
        quitNotice_->add_button("Quit Anyway", Gtk::ResponseType::ACCEPT);
        quitNotice_->set_default_response(Gtk::ResponseType::CANCEL);
    } else {
        quitNotice_->add_button("Quit", Gtk::ResponseType::ACCEPT);
        quitNotice_->set_default_response(Gtk::ResponseType::ACCEPT);
    }
    // Closing the notice that only tells where the screenshots are is an answer too; closing the
    // one that asks keeps Velra open. Answered on a later turn, not inside the dialog's own signal.
    quitNotice_->signal_response().connect([this, losesShots = notice->losesShots](int response) {
        const bool quits = response == Gtk::ResponseType::ACCEPT ||
                           (!losesShots && response == Gtk::ResponseType::DELETE_EVENT);
        Glib::signal_idle().connect_once([this, quits] {
            if (quitNotice_) quitNotice_->hide();
            quitNotice_.reset();
            if (!quits) return;
            quitsWithoutAsking_ = true;
            requestQuit();
        });
    });
    quitNotice_->present();
    return false;
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    for (auto* notice : {&quitNotice_, &settingsNotice_}) {
        if (*notice) (*notice)->hide();
        notice->reset();
    }
    ContentViewState* state = contentView_ ? &contentView_->state() : nullptr;
    FreeHomeView* home = state ? state->homeView() : nullptr;

    // 1. Every screenshot taken before now reaches its file and the recents: chords already sent
    //    are captured, detections still on their way are handed over and every write finishes.
    //    Screenshots an earlier run left are written too, or stay waiting whole.
    unsavedShots::finishWritingWaiting();
    if (state && state->systemScreenshotTracker) state->systemScreenshotTracker->finishPendingCaptures();
    if (home) home->capture().flushPendingScreenshotDeliveries();

    // 2. An export under way ends (a few seconds at most) or is stopped, leaving no half file.
    finishExportsBeforeQuitting();

    // 3. The viewer closes and clears; a presentation stops without bringing the main window back.
    VelraQuickViewerWindowCoordinator::shared().closeViewer();
    VelraQuickViewerWindowCoordinator::shared().discardClosedViewers();
    PresentationSessionController::shared().stopPresentation(false);

    // 4. The recents are saved once more, and the save has landed before the process ends.
    if (home) home->handleWillTerminate();

    // 5. Empty session folders go.
    VelraShotsStorage::shared().pruneEmptySessionFolders();

    // 6. Changes still waiting for their coalesced write reach the disk.
    UserDefaults::standard().flush();
}

}  // namespace velra
