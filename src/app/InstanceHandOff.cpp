#include "app/InstanceHandOff.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/Log.h"

namespace velra {

namespace {

// A running instance busy for a while (a long frame, a large picture read) still answers.
constexpr int kAnswerTimeoutMs = 25000;
// Starts of its own in a row after unanswered hand-offs, counted through the environment.
constexpr const char* kAttemptVariable = "VELRA_HANDOFF_ATTEMPT";
constexpr int kMaximumAttempts = 3;

bool nameHasOwner(GDBusConnection* bus, const char* name) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return true;  // cannot tell: as if still there
    gboolean owned = TRUE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// The process again, from its start, with the attempt counted.
[[noreturn]] void startAgain(char** argv, int attempt) {
    std::vector<std::string> environment;
    for (char** variable = environ; variable && *variable; ++variable)
        if (std::strncmp(*variable, kAttemptVariable, std::strlen(kAttemptVariable)) != 0 ||
            (*variable)[std::strlen(kAttemptVariable)] != '=')
            environment.emplace_back(*variable);
    environment.push_back(std::string(kAttemptVariable) + "=" + std::to_string(attempt));
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    ::execve("/proc/self/exe", argv, envp.data());
    std::fprintf(stderr, "velra: cannot start again: %s\n", std::strerror(errno));
    std::_Exit(1);
}

}  // namespace

InstanceHandOff registerOrHandOff(GApplication* app, const std::vector<std::string>& uris, char** argv) {
    // Started by D-Bus activation: GApplication's own rules (a service never hands off).
    if (g_application_get_flags(app) & G_APPLICATION_IS_SERVICE) return InstanceHandOff::primary;
    GError* error = nullptr;
    if (!g_application_register(app, nullptr, &error)) {
        // No session bus: GApplication runs the application here on its own.
        if (error) g_error_free(error);
        return InstanceHandOff::primary;
    }
    if (!g_application_get_is_remote(app)) return InstanceHandOff::primary;

    const char* id = g_application_get_application_id(app);
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    GDBusConnection* own = bus ? nullptr : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) bus = own;
    if (!bus) return InstanceHandOff::primary;
    std::string path = std::string("/") + id;
    for (char& c : path)
        if (c == '.') c = '/';
        else if (c == '-') c = '_';

    // What GApplication would send: the desktop's activation token and the like.
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
    if (auto* add = G_APPLICATION_GET_CLASS(app)->add_platform_data) add(app, &platform);
    GVariant* parameters = nullptr;
    if (uris.empty()) {
        parameters = g_variant_new("(a{sv})", &platform);
    } else {
        GVariantBuilder files;
        g_variant_builder_init(&files, G_VARIANT_TYPE_STRING_ARRAY);
        for (const auto& uri : uris) g_variant_builder_add(&files, "s", uri.c_str());
        parameters = g_variant_new("(assa{sv})", &files, "", &platform);
    }
    Logger::general().notice(std::string("Velra is running already: this launch hands it ") +
                             (uris.empty() ? "its activation" : "its URLs") + " and waits for its answer");
    // Not started by the bus should it have gone: this launch takes its place instead.
    GVariant* reply = g_dbus_connection_call_sync(bus, id, path.c_str(), "org.gtk.Application",
                                                  uris.empty() ? "Activate" : "Open", parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
        if (own) g_object_unref(own);
        return InstanceHandOff::handedOver;
    }
    const std::string why = error ? error->message : "no answer";
    if (error) g_error_free(error);

    // Gone, or going: its name is free once the bus has seen its connection close.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool owned = nameHasOwner(bus, id);
    while (owned && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        owned = nameHasOwner(bus, id);
    }
    if (own) g_object_unref(own);
    const char* counted = std::getenv(kAttemptVariable);
    const int attempt = (counted ? std::atoi(counted) : 0) + 1;
    if (owned || attempt > kMaximumAttempts) {
        Logger::general().error("The running Velra did not answer the hand-off (" + why + "); this launch ends");
        std::fprintf(stderr, "velra: Velra is already running but does not answer.\n");
        return InstanceHandOff::unanswered;
    }
    Logger::general().notice("The running Velra ended before it answered the hand-off (" + why +
                             "); this launch becomes the running instance");
    startAgain(argv, attempt);
}

}  // namespace velra
