// The whole update road in the application itself, on a loopback feed signed with the test's key
// and a temporary install root, clicked through XTest: soon after launch the footer's dot appears;
// its button opens the profile at the highlighted update row; "Check" finds the update; "Update"
// opens the sheet; "Download update" shows the capsule while the paced server sends; "Restart
// Velra" swaps `current` to the new version and starts it after the quit request. Pictures of
// each step go to test-artifacts/updates/.

#include <gtest/gtest.h>
#include <glib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "app/ContentView.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeView.h"
#include "platform/X11Window.h"
#include "support/LoopbackServer.h"
#include "ui/ContentShapeButton.h"
#include "updates/AppFooter.h"
#include "updates/UpdateDownloadSheet.h"
#include "updates/UpdateRowView.h"
#include "updates/VelraUpdater.h"
#include "../app/DisplayTestSupport.h"
#include "UpdateFixtures.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra::testing {

namespace fs = std::filesystem;

namespace {

using Phase = VelraUpdater::Phase;

// Searches depth first, testing a widget before its children, and returns the first match. The
// dynamic_cast also accepts classes derived from T. The pointer is borrowed from the widget tree,
// and null means nothing under root matched.
template <class T>
T* findWidget(Gtk::Widget& root) {
    if (auto* found = dynamic_cast<T*>(&root)) return found;
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (T* found = findWidget<T>(*child)) return found;
    return nullptr;
}

// x and y are in the widget's own coordinates. They are converted to window coordinates and then
// added to the window frame's origin, because XTest moves the pointer in screen coordinates. A
// failed ASSERT leaves just this helper, so the test goes on to its next wait.
void clickAt(XInput& input, Gtk::Widget& widget, Gtk::Window& window, double x, double y) {
    graphene_point_t in = GRAPHENE_POINT_INIT(float(x), float(y));
    graphene_point_t out{};
    ASSERT_TRUE(gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(window.gobj()), &in, &out));
    const auto frame = x11::frameOf(window);
    ASSERT_TRUE(frame);
    // The pointer goes to the window's corner first, so a second click on the same button still
    // begins with a real movement onto it. The pauses let the main loop handle each motion before
    // the press.
    input.moveTo(int(frame->x) + 2, int(frame->y) + 2);
    runLoopFor(0.05);
    input.moveTo(int(frame->x + out.x), int(frame->y + out.y));
    runLoopFor(0.08);
    input.click();
    runLoopFor(0.15);
}

void clickCentre(XInput& input, Gtk::Widget& widget, Gtk::Window& window) {
    clickAt(input, widget, window, widget.get_width() / 2.0, widget.get_height() / 2.0);
}

class UpdateRoadDisplay : public InProcessLaunchTest {};

TEST_F(UpdateRoadDisplay, FromTheFooterDotToTheRestartIntoTheNewVersion) {
    auto& defaults = UserDefaults::standard();
    // These defaults have to be written before launch(), so that the application starts with them
    // already in place.
    defaults.setBool("velra.didEnterHome", true);
    defaults.setString("velra.activeAccountID", "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13");
    defaults.setString("velra.homeUserName", "Ada Lovelace");
    defaults.setBool("velra.permissionSetupCompleted", true);

    // Inside the test's home, which goes with the test even when an assertion stops it early.
    const fs::path base = testHome() / "update-road";
    fs::create_directories(base);
    const fs::path root = base / "install", marker = base / "started-1.27";
    // Later checks depend on this layout: `current` links to versions/1.26, and versions/1.26
    // holds an executable named velra.
    makeInstallRoot(root);

    // 1.27's executable is a stand-in that leaves a mark when it starts.
    std::string filler(3'000'000, '\0');
    // Random bytes hardly compress, so the archive stays near 3 MB and the download lasts long
    // enough to be watched. The fixed seed gives the same bytes on every run.
    std::mt19937 rng(3);
    for (auto& c : filler) c = char(rng());
    auto entries = releaseEntries("1.27", {{"lib/data.bin", filler}});
    // The executable is replaced before the archive is built, so the signature and the length in
    // the feed cover the script. Any further change to the entries also belongs above makeTarGz.
    entries[0].content = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
    const std::string archive = makeTarGz(entries);
    TestSigningKey key;
    LoopbackServer server;
    // The signature is made over the very bytes that are later served as the response body.
    const auto signature = key.sign(archive);
    // GLib allocates this string. The JSON object keeps its own copy, so it can be freed once the
    // feed has been dumped.
    gchar* encoded = g_base64_encode(signature.data(), signature.size());
    LoopbackServer::Response feed;
    feed.contentType = "application/json";
    feed.body = nlohmann::json{{"version", "1.27"},
                               {"notes", "<h2>Velra 1.27</h2><p>Faster exports &amp; a calmer footer.</p>"},
                               {"url", server.url("/velra-1.27.tar.gz")},
                               {"length", archive.size()},
                               {"signature", encoded}}
                    .dump();
    g_free(encoded);
    server.set("/feed.json", feed);
    LoopbackServer::Response body;
    body.contentType = "application/octet-stream";
    body.body = archive;
    // Roughly 3,000,000 bytes in pieces of 49,152 make about 62 chunks, and 62 waits of 45 ms come
    // to about 2.8 seconds. A smaller filler or bigger chunks would narrow the time in which the
    // download can be seen half done.
    body.chunkBytes = 48 * 1024;  // about three seconds on the wire
    body.chunkInterval = 45;
    server.set("/velra-1.27.tar.gz", body);

    bool quitRequested = false;
    updates::UpdateEngineConfiguration config;
    config.feedURL = server.url("/feed.json");
    config.currentVersion = "1.26";
    config.publicKey = key.publicKey;
    config.installRoot = root;
    config.downloadFolder = base / "cache";
    // Takes the place of quitting: the test process stays alive to look at the result, and the
    // flag records that the request came. The lambda holds references to locals of this test, so
    // it must not be called after the test returns.
    config.relaunch = [&](const fs::path& executable) {
        quitRequested = true;  // the application quits; the installed version starts after it
        const std::string argv0 = executable.string();
        // g_spawn_async wants a null-terminated array of non-const strings, hence the cast. argv0
        // is a named variable so that its characters outlive the call.
        char* argv[] = {const_cast<char*>(argv0.c_str()), nullptr};
        return g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr) != 0;
    };
    // The shared updater is put in place before launch(), so the application meets the loopback
    // engine and not a default one.
    VelraUpdater::makeSharedForTesting(updates::makeFeedUpdateEngine(config));
    VelraUpdater& updater = VelraUpdater::shared();

    auto& window = launch();
    x11::raiseAndFocus(window);
    ContentView& content = contentView(window);
    // The footer may not exist at first, so the condition tests the pointer before it is
    // dereferenced below. The 30 seconds are an upper limit, as the wait ends when the condition
    // holds.
    ASSERT_TRUE(runLoopUntil([&] { return content.footer() && updater.hasAvailableUpdate.get(); }, 30))
        << "the silent check finds the update soon after launch";
    EXPECT_EQ(updater.phase.get(), Phase::idle) << "a silent check shows nothing but the dot";
    AppFooter& footer = *content.footer();
    ASSERT_TRUE(runLoopUntil([&] { return footer.canOpenProfile(); }, 30));
    pictureOfWindow(window, "updates", "road-1-footer-dot", 0.3);

    XInput input(x11::displayOf(window));
    // Aims 11 points inside the right edge of a 392-point row centred in the footer. With a footer
    // 420 wide the margin is (420 − 392) / 2 = 14, so x is 420 − 14 − 11 = 395.
    clickAt(input, footer, window, footer.get_width() - (footer.get_width() - 392) / 2.0 - 11, 24);
    FreeHomeView* home = content.state().homeView();
    ASSERT_TRUE(home);
    ASSERT_TRUE(runLoopUntil([&] { return home->isShowingProfilePage.get() && home->updates().isUpdateRowShimmerActive.get(); }, 30))
        << "the footer opens the profile and the row's highlight sweeps";
    pictureOfWindow(window, "updates", "road-2-profile-row-highlight", 0.5);

    UpdateRowView* row = findWidget<UpdateRowView>(window);
    ASSERT_TRUE(row);
    // Letting the highlight finish first keeps it out of the next picture.
    ASSERT_TRUE(runLoopUntil([&] { return !home->updates().isUpdateRowShimmerActive.get(); }, 10));
    clickCentre(input, row->button(), window);
    ASSERT_TRUE(runLoopUntil([&] { return updater.phase.get() == Phase::available; }, 30));
    // The phase changes before the row's button has finished its transition, so the displayed
    // title is waited for separately. The next click uses the same button, which now opens the
    // sheet.
    ASSERT_TRUE(runLoopUntil([&] { return row->shownTitle() == "Update available" && home->updates().displayedUpdateButtonTitle.get() == "Update"; }, 10));
    pictureOfWindow(window, "updates", "road-3-row-update-available", 1.2);

    clickCentre(input, row->button(), window);
    ASSERT_TRUE(runLoopUntil([&] { return updater.isShowingUpdateSheet.get(); }, 10));
    UpdateDownloadSheet* sheet = nullptr;
    // The flag can be set before the sheet widget is in the tree, so the search is repeated until
    // it succeeds and stores its result in the outer pointer.
    ASSERT_TRUE(runLoopUntil([&] { return (sheet = findWidget<UpdateDownloadSheet>(window)) != nullptr; }, 10));
    pictureOfWindow(window, "updates", "road-4-sheet-available", 1.0);
    EXPECT_EQ(sheet->mainButtonTitle(), "Download update");

    clickCentre(input, sheet->mainButton(), window);
    ASSERT_TRUE(runLoopUntil([&] {
        const auto p = updater.downloadProgress.get();
        // The band from 0.2 to 0.8 lasts well over a second at this pace, which leaves time for
        // the checks and the picture before the phase changes. Progress is optional and is tested
        // before it is read.
        return updater.phase.get() == Phase::downloading && p && *p > 0.2 && *p < 0.8;
    }, 30)) << "the paced download is under way";
    EXPECT_TRUE(sheet->showsProgressCapsule());
    pictureOfWindow(window, "updates", "road-5-sheet-downloading", 0.05);

    ASSERT_TRUE(runLoopUntil([&] { return updater.phase.get() == Phase::ready; }, 60))
        << "phase " << int(updater.phase.get()) << ", part " << [&] {
               // The message is built only if the wait fails. The error_code overload keeps a
               // missing part file from throwing while the failure is being reported.
               std::error_code ec;
               return fs::file_size(base / "cache" / "1.27.part", ec);
           }() << " of " << archive.size() << ", hits " << server.hits("/velra-1.27.tar.gz");
    pictureOfWindow(window, "updates", "road-6-sheet-restart", 0.8);
    EXPECT_EQ(sheet->mainButtonTitle(), "Restart Velra");
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/1.26") << "nothing is swapped before the restart";

    clickCentre(input, sheet->mainButton(), window);
    // The flag is set inside relaunch, so the link must already point to 1.27 when this wait ends,
    // and it is checked without a further wait.
    ASSERT_TRUE(runLoopUntil([&] { return quitRequested; }, 30));
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/1.27");
    EXPECT_TRUE(fs::exists(root / "versions" / "1.26" / "velra")) << "the previous version is kept";
    // The script runs in its own process, so its mark can appear some time after the spawn
    // returned.
    ASSERT_TRUE(runLoopUntil([&] { return fs::exists(marker); }, 30)) << "the new version started";
}

}  // namespace

}  // namespace velra::testing
