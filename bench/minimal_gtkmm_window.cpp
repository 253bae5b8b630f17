// The reference process of the recents bench: a window of gtkmm 4 and nothing else, of the size
// given (width and height in points, 420 x 660 without them), shown and drawn for a moment under
// the renderer the environment names. It is linked with gtkmm alone, so its resident size is what
// any gtkmm-4 program's window costs, with none of Velra's libraries loaded. Prints its resident
// size in KiB on standard output, then the renderer's type name.

#include <gtkmm/application.h>
#include <gtkmm/native.h>
#include <gtkmm/window.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

void runFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc >= 3 ? std::atoi(argv[1]) : 420, height = argc >= 3 ? std::atoi(argv[2]) : 660;
    auto app = Gtk::Application::create("com.lomex.velra.minimalwindowbench", Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
    Gtk::Window window;
    window.set_default_size(width, height);
    app->add_window(window);
    window.present();
    const auto start = std::chrono::steady_clock::now();
    while (!window.get_mapped() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) runFor(0.01);
    runFor(1.5);
    malloc_trim(0);
    const long kib = residentKiB();
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gobj()));
    std::printf("%ld\n%s\n", kib, renderer ? G_OBJECT_TYPE_NAME(renderer) : "none");
    return window.get_mapped() ? 0 : 1;
}
