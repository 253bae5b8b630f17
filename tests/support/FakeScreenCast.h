/*
 * Plays both ends of a desktop screen share, so the real portal and PipeWire client code can run
 * against it. The portal half moves each bus call through `handleCall`, which replies with a
 * request path at once and sends the outcome later through `respond`. Start names the node of the
 * `source` a test has set, so that source's `node()` has to be valid before the client gets there.
 * The picture half then sees the client's stream appear, links itself to it, and from there a
 * timer triggers one drawn frame after another. Apart from the atomics, state shared between
 * threads sits behind a mutex or is read only after the portal has answered.
 */
#pragma once
// A desktop's ScreenCast portal as a test answers it, on a private session bus, with a real
// PipeWire video source behind it (the desktop's PipeWire daemon, tools/headless-wayland starts
// one): the portal's steps (CreateSession, SelectSources, Start with a restore token,
// OpenPipeWireRemote handing over a connection to the daemon) and the Screenshot portal beside it
// (counted; it answers with `screenshotImage`). The source plays a picture the test gives (a
// grim picture of the real screen, say), in BGRx rows with padding at their ends and a crop that
// leaves a margin out, as compositors hand frames over. Without a session manager on the test
// desktop, the source links itself to the stream that asks for it.
//
// The portal answers on a thread of its own (the code under test may ask it synchronously from the
// main thread); the source runs on a PipeWire thread of its own. The counts are read once the
// test has waited for what it expects.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Image.h"
#include "support/VelraProcess.h"

namespace velra::testing {

// A PipeWire video source showing one picture, `margin` pixels of black around it cropped away.
class TestScreenSource {
public:
    // `rowPadding` is in bytes and should be a multiple of 4, since `onProcess` fills rows as
    // 32-bit pixels. If the daemon cannot be reached, the object stays usable but idle: `node()`
    // never leaves SPA_ID_INVALID, which is how a test can tell.
    TestScreenSource(ImageRef picture, int margin = 8, int rowPadding = 64)
        : picture_(std::move(picture)), margin_(margin) {
        width_ = picture_->pixelWidth() + 2 * margin;
        height_ = picture_->pixelHeight() + 2 * margin;
        // With the defaults, a 64x48 picture gives frames of 80x64 pixels and rows of 80 * 4 + 64
        // = 384 bytes, so a reader that assumes width * 4 (320) sees a skewed picture.
        stride_ = width_ * 4 + rowPadding;
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-screen-source", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        // The loop thread already runs, so everything below is built under its lock. No callback
        // can run before the lock is released, which means they find `stream_`, `core_` and
        // `timer_` already set.
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect(context_, nullptr, 0);
        // Only the lock is given back here; `loop_` and `context_` stay for `stop()` to destroy,
        // and it skips what was never created.
        if (!core_) {
            pw_thread_loop_unlock(loop_);
            return;
        }
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = onGlobal;
            return e;
        }();
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
        stream_ = pw_stream_new(core_, "Test screen",
                                pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                  PW_KEY_MEDIA_CATEGORY, "Source", nullptr));
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = onState;
            e.param_changed = onParam;
            e.process = onProcess;
            return e;
        }();
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
        // The format description is built inside this stack buffer and `params` points into it, so
        // both must live until the connect call below has returned.
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_rectangle size{std::uint32_t(width_), std::uint32_t(height_)};
        // A rate of 0/1 announces a variable frame rate, with 30/1 as its upper limit; frames come
        // when the timer triggers them, not at a promised pace.
        const spa_fraction rate{0, 1}, maxRate{30, 1};
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate,
            SPA_POD_Fraction(&maxRate)))};
        // DRIVER lets `onTimer` start each cycle itself, and MAP_BUFFERS gives `onProcess` a plain
        // pointer to write through. AUTOCONNECT is left out, as the link is made in `onGlobal`.
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 1);
        // A frame every 50 ms while streaming: the source drives itself.
        timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), onTimer, this);
        // The same value serves as first delay and as period, both relative to now: 20 frames a
        // second, below the announced maximum of 30.
        timespec interval{0, 50 * 1000 * 1000};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &interval, &interval, false);
        pw_thread_loop_unlock(loop_);
    }
    ~TestScreenSource() { stop(); }

    // The source goes away (the desktop ends the sharing).
    void stop() {
        // A null `loop_` marks a source that has already stopped, so a test may call this early
        // and the destructor may call it again.
        if (!loop_) return;
        // This joins the loop thread, so it must be called from another thread and without the
        // loop's lock. Once it returns no callback can run, and the rest is taken down without
        // locking.
        pw_thread_loop_stop(loop_);
        if (timer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
        // Listeners are unhooked before their objects go, so destroying the stream does not call
        // back into this object. The proxies have to go before the core they were made from, and
        // the core before its context and loop.
        if (stream_) {
            spa_hook_remove(&streamListener_);
            pw_stream_destroy(stream_);
        }
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        }
        for (auto* link : links_) pw_proxy_destroy(link);
        if (core_) pw_core_disconnect(core_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

    // What the source plays from its next frame on (of the first picture's size).
    void setPicture(ImageRef picture) {
        // The size check keeps the negotiated format, the stride and the buffer size valid; a null
        // picture or one of another size is ignored and the old one keeps playing. The old picture
        // is read here without the lock because only this method replaces it, so one thread at a
        // time should call it.
        if (!picture || picture->pixelWidth() != picture_->pixelWidth() ||
            picture->pixelHeight() != picture_->pixelHeight())
            return;
        std::lock_guard lock(pictureMutex_);
        picture_ = std::move(picture);
    }

    // A paused source sends nothing, as a desktop does while its screen stays still.
    void setPaused(bool paused) { paused_ = paused; }

    // The source's node once it is streaming (SPA_ID_INVALID before).
    std::uint32_t node() const { return node_; }
    // Counts frames queued to the stream, not frames the client has read. To see a new picture
    // arrive, note the count, call `setPicture` and wait for it to grow by more than one, since a
    // frame may be half drawn at that moment.
    int framesSent() const { return frames_; }

    // A new connection to the PipeWire daemon, as the portal hands over (the caller owns it).
    static int connectToDaemon() {
        // The socket's name is fixed to `pipewire-0` in the runtime directory. Without
        // XDG_RUNTIME_DIR, or with no daemon listening there, the result is -1.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime) return -1;
        const std::string path = std::string(runtime) + "/pipewire-0";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is held back, so the path stays terminated even when
        // it is too long and gets cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    static void onState(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<TestScreenSource*>(data);
        // The id is taken as early as PAUSED because a stream reaches STREAMING only once it is
        // linked, and `onGlobal` needs the id to make that link. It is not reset later, so
        // `node()` keeps its last value after the source has stopped.
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            self->node_ = pw_stream_get_node_id(self->stream_);
    }

    // Runs on the loop thread when the format is settled, and answers with the buffers and
    // metadata the source wants. A null format means it was cleared, and there is nothing to size
    // buffers for.
    static void onParam(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<TestScreenSource*>(data);
        if (id != SPA_PARAM_Format || !param) return;
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[3];
        // Four buffers are asked for, with 2 to 8 accepted, each a single block holding a whole
        // frame. A 1920x1080 picture with default margin and padding needs rows of 1936 * 4 + 64 =
        // 7808 bytes and 1096 of them, 8557568 bytes in all.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(self->stride_ * self->height_), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(self->stride_),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        // Without asking for this metadata the buffers would have no room for the crop, and
        // `onProcess` could not tell the client about the margin.
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        pw_stream_update_params(self->stream_, params, 3);
    }

    static void onTimer(void* data, std::uint64_t) {
        auto* self = static_cast<TestScreenSource*>(data);
        // Pausing leaves the stream connected and STREAMING and only stops the triggers, so the
        // client sees silence and not an end. Triggering leads to `onProcess`.
        if (!self->paused_ && pw_stream_get_state(self->stream_, nullptr) == PW_STREAM_STATE_STREAMING)
            pw_stream_trigger_process(self->stream_);
    }

    // Draws one frame on the loop thread: take a free buffer, fill it, describe it in its chunk
    // and metadata, then queue it.
    static void onProcess(void* data) {
        auto* self = static_cast<TestScreenSource*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self->stream_);
        // No buffer is free while the client still holds them all; this frame is dropped and the
        // next timer turn tries again.
        if (!b) return;
        spa_buffer* buf = b->buffer;
        auto* out = static_cast<std::uint8_t*>(buf->datas[0].data);
        // A buffer that cannot hold a whole frame is handed back without being drawn or counted.
        // Keeping it would take it out of the pool for good.
        if (!out || buf->datas[0].maxsize < std::uint32_t(self->stride_ * self->height_)) {
            pw_stream_queue_buffer(self->stream_, b);
            return;
        }
        // Black around the picture, and the padding at each row's end filled with a colour that
        // must never show.
        ImageRef picture;
        {
            // The lock covers only taking the reference. The whole frame is then drawn from that
            // one picture, even if `setPicture` swaps it meanwhile, and the caller never waits for
            // the drawing.
            std::lock_guard lock(self->pictureMutex_);
            picture = self->picture_;
        }
        const int pw = picture->pixelWidth();
        for (int y = 0; y < self->height_; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * self->stride_);
            // In the 64x48 example a row has 384 / 4 = 96 words: 0 to 79 become black and 80 to 95
            // get the padding colour. The loop further down then puts the picture over words 8 to
            // 71, on rows 8 to 55 only.
            for (int x = 0; x < self->stride_ / 4; ++x) row[x] = x < self->width_ ? 0 : 0x00FF00FFu;
            const int py = y - self->margin_;
            if (py < 0 || py >= picture->pixelHeight()) continue;
            // BGRx: the fourth byte is not alpha (left at 0 on purpose).
            for (int x = 0; x < pw; ++x) row[x + self->margin_] = picture->pixelAt(x, py) & 0x00FFFFFFu;
        }
        buf->datas[0].chunk->offset = 0;
        buf->datas[0].chunk->size = self->stride_ * self->height_;
        buf->datas[0].chunk->stride = self->stride_;
        // The metadata is there only if the client agreed to it. For the 64x48 example the region
        // is 48 rows of 64 pixels starting at 8, 8; a client that ignores it shows the black
        // margin.
        if (auto* crop = static_cast<spa_meta_region*>(
                spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
            crop->region.position.x = self->margin_;
            crop->region.position.y = self->margin_;
            crop->region.size.width = pw;
            crop->region.size.height = picture->pixelHeight();
        }
        if (auto* header =
                static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header))))
            header->flags = 0;
        pw_stream_queue_buffer(self->stream_, b);
        // Counted after the buffer is queued, so a test that sees the number rise knows a complete
        // frame has been handed over.
        ++self->frames_;
    }

    // The test desktop has no session manager: a stream named as Velra's gets linked to the source.
    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        // Called on the loop thread for each object the daemon announces. The match goes by media
        // role and category and not by a node name, and the source's own node does not match
        // because its category is "Source".
        auto* self = static_cast<TestScreenSource*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
        const char* role = spa_dict_lookup(props, PW_KEY_MEDIA_ROLE);
        const char* category = spa_dict_lookup(props, PW_KEY_MEDIA_CATEGORY);
        if (!role || std::strcmp(role, "Screen") != 0 || !category || std::strcmp(category, "Capture") != 0) return;
        // An announcement is not looked at again later, so a client stream that appears before the
        // source has its id is not linked. Wait for a valid `node()` before starting the client.
        if (self->node_ == SPA_ID_INVALID) return;
        const std::string output = std::to_string(self->node_), input = std::to_string(id);
        // Only the two nodes are named, which leaves the choice of ports to the link factory. With
        // lingering off, the link disappears together with this source's connection.
        pw_properties* linkProps = pw_properties_new(PW_KEY_LINK_OUTPUT_NODE, output.c_str(), PW_KEY_LINK_INPUT_NODE,
                                                     input.c_str(), PW_KEY_OBJECT_LINGER, "false", nullptr);
        auto* link = static_cast<pw_proxy*>(pw_core_create_object(self->core_, "link-factory", PW_TYPE_INTERFACE_Link,
                                                                  PW_VERSION_LINK, &linkProps->dict, 0));
        pw_properties_free(linkProps);
        // The proxies are kept so that `stop()` can destroy them. The list is touched on the loop
        // thread only, and by `stop()` after that thread has ended.
        if (link) self->links_.push_back(link);
    }

    std::mutex pictureMutex_;
    ImageRef picture_;
    int margin_ = 0, width_ = 0, height_ = 0, stride_ = 0;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_source* timer_ = nullptr;
    spa_hook registryListener_{}, streamListener_{};
    std::vector<pw_proxy*> links_;
    // Written on the loop thread and polled from the test's and the portal's threads, hence
    // atomic.
    std::atomic<std::uint32_t> node_{SPA_ID_INVALID};
    std::atomic<int> frames_{0};
    std::atomic<bool> paused_{false};
};

// The ScreenCast and Screenshot portals on a private bus.
class FakeScreenCastPortal {
public:
    struct Options {
        // When false, the ScreenCast interface is left off the bus while Screenshot is still
        // served, like a desktop that can only take stills.
        bool screenCast = true;
        std::uint32_t version = 4;
        std::uint32_t startCode = 0;  // the answer to Start: 0 shared, 1 cancelled, 2 refused
    };

    // Any step that fails leaves `ready()` false, and the destructor copes with whatever part was
    // built. `info_` has to exist before the thread starts, because `serve()` reads it there.
    explicit FakeScreenCastPortal(Options options) : options_(options) {
        startBus();
        if (address_.empty()) return;
        client_ = open();
        if (!client_) return;
        info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
        std::promise<bool> up;
        auto upFuture = up.get_future();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this, &up] {
            // GDBus delivers calls to an object in the context that is the thread's default when
            // the object is registered. `serve()` must therefore run here, after the push, or
            // `handleCall` would need the test's main loop.
            g_main_context_push_thread_default(context_);
            up.set_value(serve());
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        // Waits until `serve()` is through, so the portal's name has been requested before the
        // constructor returns. Calls arriving before the loop turns simply wait in its context.
        ready_ = upFuture.get() && client_;
    }

    // Runs on the portal thread, called once from the constructor; its result becomes `ready()`.
    bool serve() {
        server_ = open();
        if (!server_) return false;
        static const GDBusInterfaceVTable vtable = {handleCall, handleGetProperty, nullptr, {}};
        for (int i = 0; info_->interfaces[i]; ++i) {
            const std::string name = info_->interfaces[i]->name;
            if (name == "org.freedesktop.portal.Screenshot" ||
                (name == "org.freedesktop.portal.ScreenCast" && options_.screenCast))
                g_dbus_connection_register_object(server_, "/org/freedesktop/portal/desktop", info_->interfaces[i],
                                                  &vtable, this, nullptr, nullptr);
        }
        // The name is asked for last, so a client that sees the portal appear finds its interfaces
        // already registered.
        GVariant* r = g_dbus_connection_call_sync(server_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (!r) return false;
        g_variant_unref(r);
        return true;
    }

    ~FakeScreenCastPortal() {
        if (thread_.joinable()) {
            // The quit is queued for the portal thread instead of called directly: a quit arriving
            // before `g_main_loop_run` would be lost, and the join below would then wait forever.
            g_main_context_invoke(
                context_, [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
            thread_.join();
        }
        // Closed only after the join, when no handler can still be using `server_`.
        for (GDBusConnection* c : {client_, server_})
            if (c) {
                g_dbus_connection_close_sync(c, nullptr, nullptr);
                g_object_unref(c);
            }
        if (loop_) g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        if (info_) g_dbus_node_info_unref(info_);
        if (busPid_ > 0) {
            kill(busPid_, SIGTERM);
            waitpid(busPid_, nullptr, 0);
        }
        // The error code overload keeps a failed removal from throwing out of the destructor. The
        // directory goes after the bus, whose socket lives in it.
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    FakeScreenCastPortal(const FakeScreenCastPortal&) = delete;
    FakeScreenCastPortal& operator=(const FakeScreenCastPortal&) = delete;

    bool ready() const { return ready_; }
    GDBusConnection* client() const { return client_; }
    // The bus's address, for a child process.
    const std::string& address() const { return address_; }

    // The source Start shares (none: Start shares node 0, which nothing plays).
    TestScreenSource* source = nullptr;
    // What the Screenshot portal answers with.
    ImageRef screenshotImage = Image::filled(1920, 1080, 0xFF3366CCu);

    // What was asked.
    std::atomic<int> sessions{0}, starts{0}, screenshots{0}, closedSessions{0};
    // Both strings are filled on the portal thread after `sessions` has gone up. Read them once
    // the client has its CreateSession response, not as soon as the count changes. A further
    // CreateSession overwrites them.
    std::string session;
    std::string sessionOwner_;

    // The desktop ends the sharing (its indicator's "Stop").
    void closeSession() {
        // Sent to the session's owner alone, so CreateSession must have been called first.
        // `closedSessions` does not move, as it counts the client's own Close calls. The flush
        // pushes the signal out before this returns.
        g_dbus_connection_emit_signal(server_, sessionOwner_.c_str(), session.c_str(), "org.freedesktop.portal.Session",
                                      "Closed", g_variant_new("(@a{sv})", dictionary({})), nullptr);
        g_dbus_connection_flush_sync(server_, nullptr, nullptr);
    }
    // The last restore token SelectSources was given ("" for none).
    std::string lastRestoreToken() {
        std::lock_guard lock(mutex_);
        // "-" says that SelectSources was never called, while "" says it was called without a
        // token; a test can tell the two apart.
        return restoreTokensGiven.empty() ? std::string("-") : restoreTokensGiven.back();
    }
    // The parent window each Start named.
    std::vector<std::string> parentsGiven() {
        std::lock_guard lock(mutex_);
        return startParents;
    }
    std::uint32_t lastPersistMode() {
        std::lock_guard lock(mutex_);
        // 0 stands both for no call so far and for a call that left the option out.
        return persistModes.empty() ? 0 : persistModes.back();
    }

private:
    // The order of the interfaces matters: `handleCall` registers sessions with entry 2, so a new
    // interface belongs after Session. GDBus checks arguments against these signatures before
    // calling the handler, which lets it read them by position without testing their types.
    static constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="OpenPipeWireRemote"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="h" direction="out"/></method>
    <property name="version" type="u" access="read"/>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}"/></signal>
  </interface>
</node>)xml";

    // A bus that starts no services: what is missing here stays missing.
    void startBus() {
        // A directory of its own for each portal keeps the sockets and screenshot files of
        // parallel tests apart.
        gchar* dir = g_dir_make_tmp("velra-screencast-XXXXXX", nullptr);
        if (!dir) return;
        dir_ = dir;
        g_free(dir);
        const auto config = dir_ / "bus.conf";
        FILE* f = std::fopen(config.c_str(), "w");
        if (!f) return;
        std::fprintf(f,
                     "<busconfig><type>session</type><listen>unix:tmpdir=%s</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>",
                     dir_.c_str());
        std::fclose(f);
        const std::string option = "--config-file=" + config.string();
        // `--nofork` keeps the daemon in the process that was started, so `busPid_` is the one to
        // end later. The address is printed on standard output, which is the pipe read below.
        const gchar* argv[] = {"dbus-daemon", option.c_str(), "--nofork", "--print-address=1", nullptr};
        gint out = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                      nullptr, nullptr, &busPid_, nullptr, &out, nullptr, nullptr))
            return;
        // Blocks until the daemon has printed its address line or has exited. If it exits without
        // printing, `address_` stays empty and the constructor gives up.
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') address_ += c;
        close(out);
    }

    // Each call makes a separate connection with a unique name of its own, which lets portal and
    // client talk as two programs do. Gives null on failure; the caller owns the result.
    GDBusConnection* open() {
        return g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }

    // The entries' floating values are taken over by the builder, and the result is floating too:
    // whoever receives it has to consume or sink it.
    static GVariant* dictionary(std::vector<std::pair<const char*, GVariant*>> entries) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        for (auto& [k, v] : entries) g_variant_builder_add(&b, "{sv}", k, v);
        return g_variant_builder_end(&b);
    }

    // The client works out the same path from its own name and token, and can listen for the
    // Response before it calls. Sender ":1.5" with token "abc" and kind "request" gives
    // /org/freedesktop/portal/desktop/request/1_5/abc. Without a token option, the last part is
    // "t".
    std::string objectPath(const char* sender, GVariant* options, const char* kind) {
        const char* token = "t";
        g_variant_lookup(options, kind == std::string("session") ? "session_handle_token" : "handle_token", "&s",
                         &token);
        std::string s = sender + 1;
        for (char& c : s)
            if (c == '.') c = '_';
        return std::string("/org/freedesktop/portal/desktop/") + kind + "/" + s + "/" + token;
    }

    // The Response on a later turn, as a desktop answers.
    void respond(const std::string& to, const std::string& path, std::uint32_t code, GVariant* results) {
        struct Pending {
            FakeScreenCastPortal* self;
            std::string to;
            std::string path;
            std::uint32_t code;
            GVariant* results;
        };
        // The sink takes over the floating `results`, and the destroy function releases them
        // whether the idle has run or was discarded with the context.
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer data) -> gboolean {
                auto* p = static_cast<Pending*>(data);
                g_dbus_connection_emit_signal(p->self->server_, p->to.c_str(), p->path.c_str(),
                                              "org.freedesktop.portal.Request", "Response",
                                              g_variant_new("(u@a{sv})", p->code, p->results), nullptr);
                return G_SOURCE_REMOVE;
            },
            new Pending{this, to, path, code, g_variant_ref_sink(results)},
            [](gpointer data) {
                auto* p = static_cast<Pending*>(data);
                g_variant_unref(p->results);
                delete p;
            });
        // Attached to the portal's own context, since the default one belongs to the test's main
        // thread, which may be blocked in a synchronous call.
        g_source_attach(idle, context_);
        g_source_unref(idle);
    }

    static GVariant* handleGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                       const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<FakeScreenCastPortal*>(data);
        const std::string name = property;
        // Both interfaces have this property, so the interface decides. Only ScreenCast's version
        // can be set by a test, to stand for an older or newer portal.
        if (name == "version")
            return g_variant_new_uint32(std::string(interface) == "org.freedesktop.portal.ScreenCast"
                                            ? self->options_.version
                                            : 2);
        if (name == "AvailableSourceTypes") return g_variant_new_uint32(1);
        if (name == "AvailableCursorModes") return g_variant_new_uint32(3);
        return nullptr;
    }

    static void handleCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                           gpointer data) {
        auto* self = static_cast<FakeScreenCastPortal*>(data);
        const std::string name = method;
        // Session objects share this handler, and Close is their only method, so the interface
        // alone identifies the call.
        if (std::string(interface) == "org.freedesktop.portal.Session") {
            ++self->closedSessions;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        if (name == "OpenPipeWireRemote") {
            GUnixFDList* fds = g_unix_fd_list_new();
            const int fd = TestScreenSource::connectToDaemon();
            // The list keeps a duplicate of the descriptor, so the original is closed right away.
            // The reply carries the index in that list, not the descriptor's number. This method
            // answers directly, with no Response to follow.
            const int index = fd >= 0 ? g_unix_fd_list_append(fds, fd, nullptr) : -1;
            if (fd >= 0) ::close(fd);
            g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), fds);
            g_object_unref(fds);
            return;
        }
        // Position of the options in each signature: first for CreateSession, third for Start
        // after session and parent window, second for SelectSources and Screenshot. A method with
        // another layout needs its own case here.
        const std::size_t optionsAt = name == "CreateSession" ? 0 : name == "Start" ? 2 : 1;
        GVariant* options = g_variant_get_child_value(parameters, optionsAt);
        const std::string request = self->objectPath(sender, options, "request");
        // The reply leaves before any Response is queued, so the client knows its request path by
        // the time the outcome arrives.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        if (name == "CreateSession") {
            ++self->sessions;
            self->session = self->objectPath(sender, options, "session");
            self->sessionOwner_ = sender;
            // Puts an object at the session's path so that the client's Close finds something
            // there and gets counted.
            g_dbus_connection_register_object(self->server_, self->session.c_str(), self->info_->interfaces[2],
                                              &sessionVtable(), self, nullptr, nullptr);
            self->respond(sender, request, 0, dictionary({{"session_handle", g_variant_new_string(self->session.c_str())}}));
        } else if (name == "SelectSources") {
            const char* token = "";
            g_variant_lookup(options, "restore_token", "&s", &token);
            std::uint32_t persist = 0;
            g_variant_lookup(options, "persist_mode", "u", &persist);
            {
                std::lock_guard lock(self->mutex_);
                // Tokens and persist modes are added together under one lock, so equal positions
                // in the two lists belong to the same call. An absent token is kept as "".
                self->restoreTokensGiven.push_back(token);
                self->persistModes.push_back(persist);
            }
            self->respond(sender, request, 0, dictionary({}));
        } else if (name == "Start") {
            const char* parent = "";
            g_variant_get_child(parameters, 1, "&s", &parent);
            {
                std::lock_guard lock(self->mutex_);
                // Noted before the answer is chosen, so cancelled and refused Starts appear in the
                // list as well.
                self->startParents.push_back(parent);
            }
            ++self->starts;
            if (self->options_.startCode != 0) {
                self->respond(sender, request, self->options_.startCode, dictionary({}));
            } else {
                GVariantBuilder streams;
                g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
                // The id is whatever the source has at this moment; SPA_ID_INVALID goes out as it
                // is if the source is not ready yet.
                const std::uint32_t node = self->source ? self->source->node() : 0;
                // Position and size are fixed, whatever picture the source plays. The real
                // dimensions reach the client through the PipeWire format and crop.
                g_variant_builder_add(&streams, "(u@a{sv})", node,
                                      dictionary({{"position", g_variant_new("(ii)", 0, 0)},
                                                  {"size", g_variant_new("(ii)", 1920, 1080)}}));
                // Each Start gives a new token, "token-1" and then "token-2", so a test can check
                // that the client keeps the latest one and does not reuse the first.
                const std::string token = "token-" + std::to_string(self->starts);
                self->respond(sender, request, 0,
                              dictionary({{"streams", g_variant_builder_end(&streams)},
                                          {"restore_token", g_variant_new_string(token.c_str())}}));
            }
        } else if (name == "Screenshot") {
            ++self->screenshots;
            // Numbered so that a later screenshot does not overwrite an earlier one. The files
            // vanish with the portal, so the client has to read them before it is destroyed.
            const auto file = self->dir_ / ("portal-" + std::to_string(self->screenshots) + ".png");
            codec::writePNG(*self->screenshotImage, file);
            gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
            self->respond(sender, request, 0, dictionary({{"uri", g_variant_new_string(uri)}}));
            g_free(uri);
        }
        // Released at the very end because `token` points into these options.
        g_variant_unref(options);
    }

    static const GDBusInterfaceVTable& sessionVtable() {
        static const GDBusInterfaceVTable vtable = {handleCall, nullptr, nullptr, {}};
        return vtable;
    }

    std::vector<std::string> restoreTokensGiven;
    std::vector<std::string> startParents;
    std::vector<std::uint32_t> persistModes;
    // Guards the three lists above, which the portal thread extends while the test reads copies
    // through the accessors.
    std::mutex mutex_;
    Options options_;
    std::filesystem::path dir_;  // the bus's socket and configuration, the screenshots' files
    std::string address_;
    GPid busPid_ = 0;
    // Created with the object, so the destructor can release it even when the constructor gave up
    // early.
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    GDBusConnection* server_ = nullptr;
    GDBusConnection* client_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    bool ready_ = false;
};

}  // namespace velra::testing
