#pragma once
// The application's frame on Gtk::Application: launch, incoming URLs, reopen and termination.

#include <gtkmm/application.h>
#include <gtkmm/messagedialog.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velra {

class BorderlessKeyWindow;
class ContentView;

class AppDelegate {
public:
    static constexpr const char* kApplicationID = "com.lomex.velra";

    // From here on SIGTERM, SIGINT and SIGHUP end the application as closing its main window does
    // (requestTermination), however early they come: one that arrives before the application runs
    // is handled as soon as it does. Call once, first thing.
    static void catchTerminationSignals();

    // Parses the command line (--help and --version answer without a display); then `prepare`
    // opens the display (false: the process ends with status 1) and the toolkit's main loop runs
    // until the application quits. Returns the exit status.
    static int run(int argc, char** argv, const std::function<bool()>& prepare);

    explicit AppDelegate(Glib::RefPtr<Gtk::Application> app);
    ~AppDelegate();

    void applicationDidFinishLaunching();
    void openURLs(const std::vector<std::string>& urls);
    // The last window closing ends the application.
    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    bool applicationShouldHandleReopen();
    // The one place the termination steps run, once, whichever way the application ends: the main
    // window's close (its button, the window manager, a signal) or any other quit.
    void applicationWillTerminate();
    // What SIGTERM, SIGINT and SIGHUP do: close the main window, as its close button does, without
    // waiting for any answer.
    void requestTermination();
    // A quit the user asked for (the window pill's close, Ctrl+Q, the application's "quit" action,
    // the window manager closing the main window): the main window closes once mayQuitNow allows.
    void requestQuit();
    // Before a quit the user asked for: screenshots held only in memory are put on the disk first,
    // and the user is told where (or, where no disk takes them, asked whether to quit and lose
    // them). False while that notice waits for its answer; the quit then follows the answer.
    bool mayQuitNow();
    Gtk::MessageDialog* quitNotice() const { return quitNotice_.get(); }
    Gtk::MessageDialog* settingsNotice() const { return settingsNotice_.get(); }

    // What the user is told once when the settings file was found damaged at launch: a heading
    // and the text.
    static std::pair<std::string, std::string> settingsDamageNotice(
        bool restoredFromBackup, const std::optional<std::filesystem::path>& setAside);

    BorderlessKeyWindow* window() const { return window_.get(); }
    static AppDelegate* shared();

    // The starting height of the main window: 260 once the user has entered the home, else 232.
    static int initialWindowHeight(bool didEnterHome) { return didEnterHome ? 260 : 232; }
    static constexpr int kMainWindowWidth = 420;

private:
    void presentAtLaunch(std::filesystem::path image);
    void tellOfDamagedSettings();

    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<BorderlessKeyWindow> window_;
    ContentView* contentView_ = nullptr;
    bool launched_ = false;
    bool terminated_ = false;
    bool quitsWithoutAsking_ = false;  // a signal's quit, or one the user confirmed
    std::unique_ptr<Gtk::MessageDialog> quitNotice_;
    std::unique_ptr<Gtk::MessageDialog> settingsNotice_;
};

}  // namespace velra
