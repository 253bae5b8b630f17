/*
 * Chooses between Wayland and X11 by trying to connect to the compositor's socket; once GTK has a
 * display open, that display decides instead, and before then GDK_BACKEND can rule Wayland out.
 */
#include "platform/WaylandSession.h"

#include <gdk/gdk.h>
#include <gdk/wayland/gdkwayland.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace velra::wayland {

bool displayReachable() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) return false;
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        path = std::string(runtime) + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path of exactly the array's size is refused too, since the copy below needs one byte more
    // for the terminating zero: with 108 bytes, 107 characters still fit.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

const char* preferredDisplayBackend() { return displayReachable() ? "wayland" : "x11"; }

bool runsOnWayland() {
    if (GdkDisplay* display = gdk_display_get_default()) return GDK_IS_WAYLAND_DISPLAY(display);
    // GTK tries the back ends of a list in order, Wayland first when none is named ("*" or nothing).
    const char* backend = std::getenv("GDK_BACKEND");
    // Without a comma, find gives npos and the whole value is taken; "x11,wayland" yields "x11"
    // and so answers false.
    const std::string first = backend ? std::string(backend).substr(0, std::string(backend).find(',')) : "";
    if (!first.empty() && first != "*" && first != "wayland") return false;
    return displayReachable();
}

}  // namespace velra::wayland
