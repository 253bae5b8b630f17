#include "app/AppDelegate.h"

#include <giomm/file.h>
#include <glib-unix.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

#include <csignal>

#include "account/IncomingURL.h"
#include "app/BorderlessKeyWindow.h"
#include "app/ContentView.h"
#include "app/TrafficLightPill.h"
#include "app/VelraWindowMotionLock.h"
#include "app/WindowSizeManager.h"
#include "capture/PermissionSetup.h"
#include "capture/VelraShotsStorage.h"
#include "core/UserDefaults.h"
#include "export/VelraExportOutput.h"
#include "platform/X11ForeignDestroy.h"
#include "presentation/PresentationSessionController.h"
#include "updates/VelraUpdater.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"
#include "web/AdultSiteGuard.h"

namespace velra {

namespace {
AppDelegate* gShared = nullptr;

// The home files every screenshot it already holds, then saves its recents once more.
void finishHome(ContentView* contentView) {
    if (FreeHomeView* home = contentView ? contentView->state().homeView() : nullptr) {
        home->flushPendingScreenshotDeliveries();
        home->handleWillTerminate();
    }
}
}  // namespace

AppDelegate* AppDelegate::shared() { return gShared; }

AppDelegate::AppDelegate(Glib::RefPtr<Gtk::Application> app) : app_(std::move(app)) { gShared = this; }

AppDelegate::~AppDelegate() {
    // The window goes first: its content view reports to us while it is destroyed.
    window_.reset();
    if (gShared == this) gShared = nullptr;
}

int AppDelegate::run(int argc, char** argv) {
    Glib::set_prgname("velra");
    Glib::set_application_name("Velra");
    auto app = Gtk::Application::create(kApplicationID, Gio::Application::Flags::HANDLES_OPEN);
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

    // Logging out sends SIGTERM (and SIGHUP to programs started from a terminal); Ctrl+C sends
    // SIGINT. Each quits through the application, so the termination steps run and the exit is 0.
    std::vector<guint> signalSources;
    for (int signum : {SIGTERM, SIGINT, SIGHUP})
        signalSources.push_back(g_unix_signal_add(
            signum,
            [](gpointer data) -> gboolean {
                static_cast<Gtk::Application*>(data)->quit();
                return G_SOURCE_CONTINUE;
            },
            app.get()));

    // Only URLs reach the application; options of our own (or unknown ones) must not stop it.
    std::vector<char*> forwarded{argc > 0 ? argv[0] : const_cast<char*>("velra")};
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') forwarded.push_back(argv[i]);
    forwarded.push_back(nullptr);
    const int status = app->run(static_cast<int>(forwarded.size()) - 1, forwarded.data());
    for (guint source : signalSources) g_source_remove(source);
    return status;
}

void AppDelegate::applicationDidFinishLaunching() {
    launched_ = true;
    // Every window of ours, offscreen ones included, survives another program destroying it.
    x11::treatForeignDestroyAsClose();
    // The blocked-site list is large: it is ready long before anyone can type an address.
    prepareAdultHostSet();
    VelraUpdater::shared();
    VelraShotsStorage::shared().prepareRootFolder();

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
    // Closing the window frees the view before the application quits: the home finishes first.
    contentView_->signal_destroy().connect([this] {
        finishHome(contentView_);
        contentView_ = nullptr;
    });
    window_->set_child(*frame);
    window_->set_title("Velra");
    app_->add_window(*window_);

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
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) { handleIncomingURL(urls); }

bool AppDelegate::applicationShouldHandleReopen() {
    if (!window_) return true;
    window_->unminimize();  // harmless when not minimised
    window_->makeKeyAndOrderFront();
    return true;
}

void AppDelegate::applicationWillTerminate() {
    // An export under way ends first (a few seconds at most) or is stopped, leaving no half file.
    finishExportsBeforeQuitting();
    VelraQuickViewerWindowCoordinator::shared().closeViewer();
    VelraQuickViewerWindowCoordinator::shared().discardClosedViewers();
    PresentationSessionController::shared().stopPresentation(false);
    finishHome(contentView_);
    VelraShotsStorage::shared().pruneEmptySessionFolders();
    // Changes still waiting for their coalesced write reach the disk before the process ends.
    UserDefaults::standard().flush();
}

}  // namespace velra
