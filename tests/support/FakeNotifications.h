/*
 * Runs a small D-Bus service on a private main context and a thread that iterates it, while the
 * test's thread only reads the results. The constructor starts the thread and waits until the name
 * is acquired or the attempt has failed. From then on the handler fills the list of summaries
 * under a mutex and counts withdrawals in an atomic. The destructor quits the loop, which lets the
 * thread release what it set up on the bus, and joins it before the loop and context are freed.
 */
#pragma once
// A desktop notification server (org.freedesktop.Notifications) on a given session bus, recording
// the notifications it is sent and withdrawn, served on a thread of its own so that a test that
// waits without a main loop (for another process) still has it answer.

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velra::testing {

class FakeNotifications {
public:
    explicit FakeNotifications(const std::string& busAddress) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // The address is captured by value, since the thread may still need it after the caller's
        // string is gone.
        thread_ = std::thread([this, busAddress] { serve(busAddress); });
        // Up when the name is ours (or never).
        for (int i = 0; i < 500 && !named_ && !failed_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FakeNotifications() {
        g_main_loop_quit(loop_);
        if (thread_.joinable()) thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    FakeNotifications(const FakeNotifications&) = delete;
    FakeNotifications& operator=(const FakeNotifications&) = delete;

    bool ready() const { return named_; }
    // The summaries of the notifications sent, in order.
    std::vector<std::string> summaries() const {
        // Returns a copy made under the lock, because the server's thread may append at any
        // moment.
        std::lock_guard lock(mutex_);
        return summaries_;
    }
    // Counts each CloseNotification call, whatever id it carries.
    int closed() const { return closed_; }

private:
    static constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

    void serve(const std::string& address) {
        // GDBus delivers callbacks to the context that is the thread's default at registration.
        // Without this push they would go to the global default context, which a test without a
        // main loop never iterates.
        g_main_context_push_thread_default(context_);
        // A connection of its own rather than the process's shared one, so it can be closed here
        // without affecting others.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection) {
            // Ends the constructor's wait at once instead of after its full 500 steps of 10 ms,
            // about 5 seconds.
            failed_ = true;
            g_main_context_pop_thread_default(context_);
            return;
        }
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
        static const GDBusInterfaceVTable vtable = {handleCall, nullptr, nullptr, {}};
        const guint registration = g_dbus_connection_register_object(
            connection, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        const guint owner =
            g_bus_own_name_on_connection(connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         nameAcquired, nameLost, this, nullptr);
        // Blocks until the destructor quits the loop; the name callbacks and method calls are
        // dispatched from in here. The cleanup below then runs on this same thread.
        g_main_loop_run(loop_);
        g_bus_unown_name(owner);
        g_dbus_connection_unregister_object(connection, registration);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_main_context_pop_thread_default(context_);
    }

    static void nameAcquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeNotifications*>(self)->named_ = true;
    }
    // Also called when the name could not be acquired at all, which is what the constructor's wait
    // looks for.
    static void nameLost(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeNotifications*>(self)->failed_ = true;
    }
    static void handleCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeNotifications*>(data);
        const std::string name = method;
        if (name == "Notify") {
            const gchar* summary = nullptr;
            // Child 3, counted from 0, is the fourth argument, the summary. The string belongs to
            // the parameters, so the list keeps a copy.
            g_variant_get_child(parameters, 3, "&s", &summary);
            std::lock_guard lock(self->mutex_);
            self->summaries_.push_back(summary ? summary : "");
            // The new list size serves as the notification's id: the first gets 1, the second 2,
            // and none gets 0. The lock is still held, so the size matches the entry just added.
            // The replaced id a caller may pass is not looked at, so an update adds an entry too.
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(u)", static_cast<guint32>(self->summaries_.size())));
        } else if (name == "CloseNotification") {
            ++self->closed_;
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (name == "GetCapabilities") {
            // An array holding just the terminator becomes an empty list of capabilities.
            const gchar* none[] = {nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", none));
        } else {
            // GDBus passes on only methods the interface declares, so what remains is
            // GetServerInformation with its four strings.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
        }
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    // Atomic, as these flags and the counter are written on the server's thread and read on the
    // test's.
    std::atomic<bool> named_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> closed_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> summaries_;
};

}  // namespace velra::testing
