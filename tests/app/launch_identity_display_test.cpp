// The real executable as the desktop sees it from its first moment: a termination signal while it
// is still setting up (its display slow to answer) ends it as a quit, and every window it shows
// carries the one application id, the product's class and Velra's own icon.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/UserDefaults.h"
#include "support/ShotRounds.h"
#include "support/TestEnvironment.h"
#include "support/VelraProcess.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

// An X display that answers late: clients connect to ":N" (the abstract socket Xlib tries first)
// and hear nothing until `release`, from then on everything passes to the real display and back.
class HeldDisplay {
public:
    explicit HeldDisplay(std::string realDisplay) : real_(std::move(realDisplay)) {
        if (pipe(stop_) != 0) return;
        for (int n = 4000 + getpid() % 1000; n < 6000 && listener_ < 0; n += 7) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, path.c_str(), path.size());  // abstract: a NUL first
            const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0) {
                listener_ = fd;
                name_ = ":" + std::to_string(n);
            } else {
                close(fd);
            }
        }
        if (listener_ >= 0) acceptor_ = std::thread([this] { acceptClients(); });
    }
    ~HeldDisplay() {
        if (stop_[1] >= 0) [[maybe_unused]] auto w = write(stop_[1], "x", 1);
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& t : pumps_) t.join();
        if (listener_ >= 0) close(listener_);
        for (int fd : stop_) if (fd >= 0) close(fd);
    }
    HeldDisplay(const HeldDisplay&) = delete;
    HeldDisplay& operator=(const HeldDisplay&) = delete;

    bool ok() const { return listener_ >= 0; }
    const std::string& name() const { return name_; }
    int clients() const { return clients_; }
    void release() { released_ = true; }

private:
    // The real display's Unix socket ("/tmp/.X11-unix/X<n>" for ":n" or ":n.s").
    int connectReal() const {
        const std::string number = real_.substr(1, real_.find('.') == std::string::npos ? std::string::npos : real_.find('.') - 1);
        const std::string path = "/tmp/.X11-unix/X" + number;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    void acceptClients() {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (poll(fds, 2, -1) >= 0 && !(fds[1].revents & POLLIN)) {
            if (!(fds[0].revents & POLLIN)) continue;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++clients_;
            pumps_.emplace_back([this, client] { pump(client); });
        }
    }
    // Holds the client until released, then copies both ways until either side closes.
    void pump(int client) {
        pollfd wait{stop_[0], POLLIN, 0};
        while (!released_)
            if (poll(&wait, 1, 20) > 0) {
                close(client);
                return;
            }
        const int server = connectReal();
        if (server < 0) {
            close(client);
            return;
        }
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        char buffer[65536];
        bool open = true;
        while (open && poll(fds, 3, -1) >= 0 && !(fds[2].revents & POLLIN)) {
            for (int side = 0; side < 2 && open; ++side) {
                if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = read(fds[side].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    open = false;
                    break;
                }
                for (ssize_t done = 0; done < n && open;) {
                    const ssize_t w = write(fds[1 - side].fd, buffer + done, size_t(n - done));
                    if (w <= 0) open = false;
                    else done += w;
                }
            }
        }
        close(client);
        close(server);
    }

    std::string real_, name_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<int> clients_{0};
    std::atomic<bool> released_{false};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;  // only the acceptor adds, and only before the join
};

// Logging out while Velra starts on a loaded machine: the signal comes while its display has not
// answered yet, before any window. It ends as a quit (status 0) once the display answers, and
// what the launch wrote is kept.
TEST(LaunchIdentityDisplay, ATerminationSignalDuringTheSetUpEndsAsAQuit) {
    const char* real = std::getenv("DISPLAY");
    ASSERT_TRUE(real && *real == ':') << "needs the test display";
    HeldDisplay held(real);
    ASSERT_TRUE(held.ok()) << "no free display number";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty());

    auto& defaults = UserDefaults::standard();
    defaults.setString("velra.activeAccountID", "ACCOUNT-EARLY");
    defaults.remove("velra.duplicateRecommendation.eligible.ACCOUNT-EARLY");
    LaunchOptions options;
    options.environment = {{"DISPLAY", held.name()}, {"GDK_BACKEND", "x11"}};
    options.unset = {"WAYLAND_DISPLAY"};
    options.output = artifactsDir() / "launch-identity" / "early-signal.log";
    fs::create_directories(options.output->parent_path());
    Child app = start(bus.address, options);
    ASSERT_GT(app.pid, 0);

    // Velra is past its first steps and waits for the display's answer.
    ASSERT_TRUE(waitUntil([&] { return held.clients() > 0 || app.waitExit(0.01); }, 60)) << "Velra never opened its display";
    ASSERT_FALSE(app.exited) << "ended before opening its display, status " << app.status;
    ASSERT_EQ(kill(app.pid, SIGTERM), 0);
    // A signal without a handler ends the process at once; give it the time to.
    const bool endedAtOnce = app.waitExit(2);
    ASSERT_FALSE(endedAtOnce && WIFSIGNALED(app.status))
        << "killed by signal " << WTERMSIG(app.status) << " while setting up instead of quitting";
    held.release();

    ASSERT_TRUE(app.exited || app.waitExit(60)) << "did not end after the signal";
    ASSERT_TRUE(WIFEXITED(app.status)) << "ended by signal " << (WIFSIGNALED(app.status) ? WTERMSIG(app.status) : 0);
    EXPECT_EQ(WEXITSTATUS(app.status), 0);
    UserDefaults written(defaults.file());
    EXPECT_EQ(written.boolValue("velra.duplicateRecommendation.eligible.ACCOUNT-EARLY"), false)
        << "the launch's own write was lost";
}

// The viewable top-level windows of `pid` (the clients, under a window manager's frames too).
std::vector<Window> windowsOf(Display* dpy, pid_t pid) {
    std::vector<Window> found;
    const auto ofPid = [&](Window w) {
        XWindowAttributes attrs;
        return testing::windowOfProcess(dpy, w, pid) && XGetWindowAttributes(dpy, w, &attrs) &&
               attrs.map_state == IsViewable;
    };
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        if (ofPid(children[i])) found.push_back(children[i]);
        Window r, p, *clients = nullptr;
        unsigned n = 0;
        if (XQueryTree(dpy, children[i], &r, &p, &clients, &n))
            for (unsigned j = 0; j < n; ++j)
                if (ofPid(clients[j])) found.push_back(clients[j]);
        if (clients) XFree(clients);
    }
    if (children) XFree(children);
    return found;
}

std::pair<std::string, std::string> classOf(Display* dpy, Window w) {
    XClassHint hint{nullptr, nullptr};
    std::pair<std::string, std::string> out;
    if (XGetClassHint(dpy, w, &hint)) {
        out = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return out;
}

struct Icon {
    int width = 0, height = 0;
    std::vector<unsigned long> argb;
};

// The largest image of the window's _NET_WM_ICON.
std::optional<Icon> iconOf(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1 << 22, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) != Success || !data)
        return std::nullopt;
    const auto* values = reinterpret_cast<unsigned long*>(data);
    std::optional<Icon> best;
    for (unsigned long i = 0; i + 2 <= n;) {
        const unsigned long width = values[i], height = values[i + 1];
        if (width == 0 || height == 0 || i + 2 + width * height > n) break;
        if (!best || int(width) > best->width) best = Icon{int(width), int(height), {values + i + 2, values + i + 2 + width * height}};
        i += 2 + width * height;
    }
    XFree(data);
    return best;
}

// The mean difference per channel (0 to 255) between the icon and Velra's own, scaled to its size.
double differenceFromVelrasIcon(const Icon& icon) {
    GError* error = nullptr;
    GdkPixbuf* own = gdk_pixbuf_new_from_file_at_scale(
        (sourceDir() / "src/resources/icons/velra-app-icon.png").c_str(), icon.width, icon.height, FALSE, &error);
    if (!own) {
        if (error) g_error_free(error);
        return 255;
    }
    const int stride = gdk_pixbuf_get_rowstride(own), channels = gdk_pixbuf_get_n_channels(own);
    const guchar* pixels = gdk_pixbuf_read_pixels(own);
    double sum = 0;
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) {
            const unsigned long argb = icon.argb[size_t(y) * icon.width + x];
            const guchar* p = pixels + y * stride + x * channels;
            const int alpha = channels == 4 ? p[3] : 255;
            // Both compared as if drawn on black: the property is premultiplied by nothing.
            sum += std::abs(int((argb >> 24) & 255) - alpha);
            for (int c = 0; c < 3; ++c) {
                const int theirs = int((argb >> (16 - 8 * c)) & 255) * int((argb >> 24) & 255) / 255;
                sum += std::abs(theirs - p[c] * alpha / 255);
            }
        }
    g_object_unref(own);
    return sum / (4.0 * icon.width * icon.height);
}

// A returning user presenting from launch: the main window and the presentation window both tell
// the desktop they are Velra (one instance name, one class) and show Velra's icon, not the
// toolkit's generic one.
TEST(LaunchIdentityDisplay, EveryWindowCarriesTheApplicationIdAndVelrasIcon) {
    UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);
    ShotRounds rounds(testHome() / "poster.png", artifactsDir() / "launch-identity" / "presenting.log");
    fs::create_directories(artifactsDir() / "launch-identity");
    ASSERT_TRUE(rounds.ready());
    ASSERT_TRUE(rounds.launchPresenting()) << "the presentation did not start";
    Display* dpy = rounds.display();

    // The presentation's window is the one the main window is not: wider than the main window's 420.
    const auto width = [&](Window w) {
        XWindowAttributes attrs;
        return XGetWindowAttributes(dpy, w, &attrs) ? attrs.width : 0;
    };
    std::vector<Window> windows;
    ASSERT_TRUE(waitUntil(
        [&] {
            windows = windowsOf(dpy, rounds.pid());
            return std::any_of(windows.begin(), windows.end(), [&](Window w) { return width(w) > 420; });
        },
        30))
        << "no presentation window among " << windows.size();
    for (Window w : windows) {
        char* name = nullptr;
        XFetchName(dpy, w, &name);
        SCOPED_TRACE(std::string("window \"") + (name ? name : "") + "\" " + std::to_string(width(w)) + " wide");
        if (name) XFree(name);
        const auto [instance, klass] = classOf(dpy, w);
        EXPECT_EQ(instance, "com.lomex.velra");
        EXPECT_EQ(klass, "Velra");
        auto icon = iconOf(dpy, w);
        ASSERT_TRUE(icon) << "no _NET_WM_ICON";
        EXPECT_GE(icon->width, 32);
        EXPECT_LT(differenceFromVelrasIcon(*icon), 12) << "the icon is not Velra's (" << icon->width << "x" << icon->height << ")";
    }
    const auto status = rounds.end(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

}  // namespace
}  // namespace velra::testing
