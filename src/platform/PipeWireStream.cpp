#include "platform/PipeWireStream.h"

#include <glib.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/Log.h"

namespace velra::pipewire {

namespace {

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// The part of the frame to read: its crop clipped to it (none: the whole frame). None when that is
// empty or the frame does not fit `size` bytes.
std::optional<Area> visibleArea(const std::uint8_t* data, std::size_t size, const FrameLayout& f) {
    if (!data || f.width <= 0 || f.height <= 0 || f.stride < f.width * 4) return std::nullopt;
    Area a{0, 0, f.width, f.height};
    if (f.cropWidth > 0 && f.cropHeight > 0) {
        a.x = std::clamp(f.cropX, 0, f.width);
        a.y = std::clamp(f.cropY, 0, f.height);
        a.width = std::min(f.cropWidth, f.width - a.x);
        a.height = std::min(f.cropHeight, f.height - a.y);
        if (a.width <= 0 || a.height <= 0) return std::nullopt;
    }
    // The last row needs its pixels only, not the padding after them.
    const std::size_t end =
        static_cast<std::size_t>(a.y + a.height - 1) * f.stride + static_cast<std::size_t>(a.x + a.width) * 4;
    if (end > size) return std::nullopt;
    return a;
}

}  // namespace

ImageRef imageFromFrame(const std::uint8_t* data, std::size_t size, const FrameLayout& f) {
    const auto area = visibleArea(data, size, f);
    if (!area) return nullptr;
    const int x = area->x, y = area->y, w = area->width, h = area->height;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    // Byte positions of blue, green, red and alpha in a pixel.
    int b = 0, g = 1, r = 2, a = 3;
    switch (f.order) {
        case FrameLayout::Order::bgra: break;
        case FrameLayout::Order::rgba: r = 0, g = 1, b = 2, a = 3; break;
        case FrameLayout::Order::argb: a = 0, r = 1, g = 2, b = 3; break;
        case FrameLayout::Order::abgr: a = 0, b = 1, g = 2, r = 3; break;
    }
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* in = data + static_cast<std::size_t>(y + row) * f.stride + static_cast<std::size_t>(x) * 4;
        std::uint32_t* out = pixels.data() + static_cast<std::size_t>(row) * w;
        if (f.order == FrameLayout::Order::bgra && f.opaque) {
            // Velra's own layout (ARGB in native little-endian order): a copy with the alpha set.
            std::memcpy(out, in, static_cast<std::size_t>(w) * 4);
            for (int i = 0; i < w; ++i) out[i] |= 0xFF000000u;
            continue;
        }
        for (int i = 0; i < w; ++i, in += 4) {
            std::uint32_t alpha = f.opaque ? 255 : in[a];
            std::uint32_t red = in[r], green = in[g], blue = in[b];
            if (alpha != 255) {
                red = (red * alpha + 127) / 255;
                green = (green * alpha + 127) / 255;
                blue = (blue * alpha + 127) / 255;
            }
            out[i] = alpha << 24 | red << 16 | green << 8 | blue;
        }
    }
    return Image::fromPixels(w, h, std::move(pixels));
}

namespace {

void initialisePipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

bool layoutOf(std::uint32_t format, FrameLayout& layout) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx: layout.order = FrameLayout::Order::bgra, layout.opaque = true; return true;
        case SPA_VIDEO_FORMAT_BGRA: layout.order = FrameLayout::Order::bgra, layout.opaque = false; return true;
        case SPA_VIDEO_FORMAT_RGBx: layout.order = FrameLayout::Order::rgba, layout.opaque = true; return true;
        case SPA_VIDEO_FORMAT_RGBA: layout.order = FrameLayout::Order::rgba, layout.opaque = false; return true;
        case SPA_VIDEO_FORMAT_xRGB: layout.order = FrameLayout::Order::argb, layout.opaque = true; return true;
        case SPA_VIDEO_FORMAT_ARGB: layout.order = FrameLayout::Order::argb, layout.opaque = false; return true;
        case SPA_VIDEO_FORMAT_xBGR: layout.order = FrameLayout::Order::abgr, layout.opaque = true; return true;
        case SPA_VIDEO_FORMAT_ABGR: layout.order = FrameLayout::Order::abgr, layout.opaque = false; return true;
        default: return false;
    }
}

// What the main loop hears of the stream's end: shared with the thread, cut off when the stream
// is dropped.
struct EndNotice {
    std::mutex mutex;
    ScreenStream::Ended ended;  // empty once used or dropped
    GMainContext* context = g_main_context_ref(g_main_context_default());
    ~EndNotice() { g_main_context_unref(context); }
};

void postEnd(const std::shared_ptr<EndNotice>& notice, std::string why) {
    struct Call {
        std::shared_ptr<EndNotice> notice;
        std::string why;
    };
    g_main_context_invoke_full(
        notice->context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            ScreenStream::Ended ended;
            {
                std::lock_guard lock(call->notice->mutex);
                ended = std::move(call->notice->ended);
                call->notice->ended = nullptr;
            }
            if (ended) ended(call->why);
            return G_SOURCE_REMOVE;
        },
        new Call{notice, std::move(why)}, [](gpointer data) { delete static_cast<Call*>(data); });
}

// The frame's cropped rows, packed into `out` (their layout in `packed`); false when the frame does
// not fit its buffer.
bool copyRows(const std::uint8_t* data, std::size_t size, const FrameLayout& f, std::vector<std::uint32_t>& out,
              FrameLayout& packed) {
    const auto area = visibleArea(data, size, f);
    if (!area) return false;
    const int x = area->x, y = area->y, w = area->width, h = area->height;
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    out.resize(static_cast<std::size_t>(w) * h);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    for (int r = 0; r < h; ++r)
        std::memcpy(bytes + r * row, data + static_cast<std::size_t>(y + r) * f.stride + static_cast<std::size_t>(x) * 4, row);
    packed = f;
    packed.width = w;
    packed.height = h;
    packed.stride = static_cast<int>(row);
    packed.cropX = packed.cropY = packed.cropWidth = packed.cropHeight = 0;
    return true;
}

}  // namespace

struct ScreenStream::Impl {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    std::shared_ptr<EndNotice> notice = std::make_shared<EndNotice>();
    std::atomic<std::uint64_t> frames{0};

    // The loop thread's own: the negotiated format.
    FrameLayout format;
    bool formatKnown = false;

    // The loop thread's own: where the next frame is copied to.
    std::vector<std::uint32_t> back;

    // Shared with the main thread: the newest frame's rows, tightly packed, and the image already
    // made of them (Velra's own byte order is handed over without a copy: the rows become the
    // image, and the next frame is copied into a buffer of its own).
    mutable std::mutex mutex;
    mutable std::vector<std::uint32_t> front;
    FrameLayout frontLayout;
    bool hasFrame = false;
    mutable ImageRef frontImage;

    ~Impl() {
        if (loop) pw_thread_loop_stop(loop);
        // The loop has stopped: what is left is this thread's alone.
        if (stream) {
            spa_hook_remove(&streamListener);
            pw_stream_destroy(stream);
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
        }
        if (context) pw_context_destroy(context);
        if (loop) pw_thread_loop_destroy(loop);
    }

    void end(std::string why) { postEnd(notice, std::move(why)); }

    static void onCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<Impl*>(data);
        if (id != PW_ID_CORE) return;
        self->end(std::string("PipeWire: ") + (message ? message : g_strerror(-res)));
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<Impl*>(data);
        if (state == PW_STREAM_STATE_PAUSED) {
            // The frame kept may no longer be what the screen shows.
            std::lock_guard lock(self->mutex);
            self->hasFrame = false;
        }
        if (state == PW_STREAM_STATE_ERROR)
            self->end(std::string("The screen stream failed: ") + (error ? error : "no reason given"));
        else if (state == PW_STREAM_STATE_UNCONNECTED)
            self->end("The screen stream ended.");
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        if (id != SPA_PARAM_Format || !param) return;
        std::uint32_t mediaType = 0, mediaSubtype = 0;
        spa_video_info_raw raw{};
        self->formatKnown = false;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &raw) < 0 ||
            !layoutOf(raw.format, self->format)) {
            self->end("The desktop offers the screen in a form Velra cannot read.");
            return;
        }
        self->format.width = static_cast<int>(raw.size.width);
        self->format.height = static_cast<int>(raw.size.height);
        self->formatKnown = true;

        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[3];
        // Shared memory only: a GPU buffer would need a GPU here to read it.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 3, 16), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        pw_stream_update_params(self->stream, params, 3);
    }

    static void onProcess(void* data) {
        auto* self = static_cast<Impl*>(data);
        // Only the newest frame matters: the older ones go straight back.
        pw_buffer* newest = nullptr;
        while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream)) {
            if (newest) pw_stream_queue_buffer(self->stream, newest);
            newest = b;
        }
        if (!newest) return;
        spa_buffer* buffer = newest->buffer;
        const auto* header =
            static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        const bool usable = self->formatKnown && buffer->n_datas >= 1 && buffer->datas[0].data &&
                            buffer->datas[0].chunk && buffer->datas[0].chunk->size > 0 &&
                            !(header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED));
        if (!usable) {
            // A buffer without a picture (a cursor move only, or a skipped frame): the last one stays.
            pw_stream_queue_buffer(self->stream, newest);
            return;
        }
        FrameLayout layout = self->format;
        layout.stride = buffer->datas[0].chunk->stride > 0 ? buffer->datas[0].chunk->stride : layout.width * 4;
        if (const auto* crop = static_cast<const spa_meta_region*>(
                spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            crop && spa_meta_region_is_valid(crop)) {
            layout.cropX = crop->region.position.x;
            layout.cropY = crop->region.position.y;
            layout.cropWidth = static_cast<int>(crop->region.size.width);
            layout.cropHeight = static_cast<int>(crop->region.size.height);
        }
        // The rows are copied out and the buffer goes straight back: a consumer that keeps a
        // buffer starves a producer of few.
        const spa_data& d = buffer->datas[0];
        const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        FrameLayout packed;
        if (copyRows(static_cast<const std::uint8_t*>(d.data) + offset, d.maxsize - offset, layout, self->back,
                     packed)) {
            std::lock_guard lock(self->mutex);
            std::swap(self->front, self->back);
            self->frontLayout = packed;
            self->hasFrame = true;
            self->frontImage.reset();
        }
        pw_stream_queue_buffer(self->stream, newest);
        ++self->frames;
    }
};

namespace {

const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = ScreenStream::Impl::onCoreError;
    return e;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = ScreenStream::Impl::onStateChanged;
    e.param_changed = ScreenStream::Impl::onParamChanged;
    e.process = ScreenStream::Impl::onProcess;
    return e;
}();

}  // namespace

std::unique_ptr<ScreenStream> ScreenStream::open(int fd, std::uint32_t node, Ended ended, std::string* error) {
    initialisePipeWire();
    auto fail = [&](const char* why) -> std::unique_ptr<ScreenStream> {
        if (error) *error = why;
        return nullptr;
    };
    auto impl = std::make_unique<Impl>();
    impl->notice->ended = std::move(ended);
    impl->loop = pw_thread_loop_new("velra-screen", nullptr);
    if (!impl->loop) {
        ::close(fd);
        return fail("PipeWire could not start its thread.");
    }
    impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
    if (!impl->context) {
        ::close(fd);
        return fail("PipeWire could not start.");
    }
    if (pw_thread_loop_start(impl->loop) < 0) {
        ::close(fd);
        return fail("PipeWire could not start its thread.");
    }
    pw_thread_loop_lock(impl->loop);
    // The core takes the descriptor, also when it fails.
    impl->core = pw_context_connect_fd(impl->context, fd, nullptr, 0);
    if (!impl->core) {
        pw_thread_loop_unlock(impl->loop);
        return fail("The desktop's PipeWire connection could not be opened.");
    }
    pw_core_add_listener(impl->core, &impl->coreListener, &kCoreEvents, impl.get());
    impl->stream = pw_stream_new(impl->core, "Velra screen",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!impl->stream) {
        pw_thread_loop_unlock(impl->loop);
        return fail("PipeWire could not make a stream.");
    }
    pw_stream_add_listener(impl->stream, &impl->streamListener, &kStreamEvents, impl.get());

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_rectangle size{1920, 1080}, minSize{1, 1}, maxSize{16384, 16384};
    const spa_fraction rate{0, 1}, minRate{0, 1}, maxRate{1000, 1};
    // A shot needs the screen as it was a moment ago, not every frame of a video: at most 30 frames
    // a second halves what a 60 Hz desktop copies for the stream while the screen moves.
    const spa_fraction cap{30, 1}, minCap{1, 1};
    // Raw 32-bit frames without a modifier: the desktop then hands shared memory, never DMA-BUF.
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                               SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&cap, &minCap, &cap)));
    const int connected = pw_stream_connect(
        impl->stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(impl->loop);
    if (connected < 0) return fail("The screen stream could not be connected.");
    return std::unique_ptr<ScreenStream>(new ScreenStream(std::move(impl)));
}

ScreenStream::ScreenStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ScreenStream::~ScreenStream() {
    {
        std::lock_guard lock(impl_->notice->mutex);
        impl_->notice->ended = nullptr;
    }
}

std::uint64_t ScreenStream::framesReceived() const { return impl_->frames; }

bool ScreenStream::hasFrame() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->hasFrame;
}

ImageRef ScreenStream::latestFrame() const {
    std::vector<std::uint32_t> pixels;
    FrameLayout layout;
    {
        // The loop thread waits for this before it can hand over a newer frame: nothing is
        // converted while it waits.
        std::lock_guard lock(impl_->mutex);
        if (!impl_->hasFrame) return nullptr;
        if (impl_->frontImage) return impl_->frontImage;
        layout = impl_->frontLayout;
        if (layout.order != FrameLayout::Order::bgra || !layout.opaque ||
            impl_->front.size() != static_cast<std::size_t>(layout.width) * layout.height) {
            impl_->frontImage = imageFromFrame(reinterpret_cast<const std::uint8_t*>(impl_->front.data()),
                                               impl_->front.size() * 4, layout);
            return impl_->frontImage;
        }
        pixels = std::move(impl_->front);
        impl_->front.clear();
    }
    // Velra's own layout already: only the padding byte becomes an opaque alpha, in place. A shot
    // then costs no copy of the screen on the main thread (it took tens of milliseconds).
    for (auto& p : pixels) p |= 0xFF000000u;
    ImageRef image = Image::fromPixels(layout.width, layout.height, std::move(pixels));
    std::lock_guard lock(impl_->mutex);
    // Kept for the next ask, unless a newer frame came meanwhile.
    if (impl_->front.empty() && !impl_->frontImage) impl_->frontImage = image;
    return image;
}

}  // namespace velra::pipewire
