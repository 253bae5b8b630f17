#include "ui/RendererCache.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velra {

namespace {

// Larger drawings go to the toolkit's own node: a texture that big would be cut into tiles anyway.
constexpr double kLargestTexturePixels = 8192.0 * 8192.0;

const cairo_user_data_key_t kFlushOnDestroy{};

// Larger textures are left to the renderer: a kept copy would double what they hold.
constexpr double kLargestKeptPixels = 4096.0 * 4096.0;

GQuark cairoPixelsKey() {
    static const GQuark key = g_quark_from_static_string("velra-cairo-pixels");
    return key;
}

void keepCairoPixels(GdkTexture* texture, cairo_surface_t* image) {
    g_object_set_qdata_full(G_OBJECT(texture), cairoPixelsKey(), image, reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
}

// `texture`'s pixels as a cairo image, made at the first call and kept with the texture.
cairo_surface_t* cairoPixelsOf(GdkTexture* texture) {
    if (auto* kept = static_cast<cairo_surface_t*>(g_object_get_qdata(G_OBJECT(texture), cairoPixelsKey()))) return kept;
    const int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
    if (width <= 0 || height <= 0 || double(width) * height > kLargestKeptPixels) return nullptr;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    // cairo's ARGB32 is GDK's default memory format: premultiplied B, G, R, A on this byte order.
    gdk_texture_download(texture, cairo_image_surface_get_data(image), gsize(cairo_image_surface_get_stride(image)));
    cairo_surface_mark_dirty(image);
    keepCairoPixels(texture, image);
    return image;
}

// The surface behind a lending source, shared by the source and every copy a recording makes of it.
struct LentSurface {
    std::atomic<int> patterns{1};
    cairo_surface_t* surface;
};

cairo_surface_t* lendSurface(cairo_pattern_t*, void* data, cairo_surface_t*, const cairo_rectangle_int_t*) {
    return cairo_surface_reference(static_cast<LentSurface*>(data)->surface);
}

void takeSurfaceBack(cairo_pattern_t*, void*, cairo_surface_t* surface) { cairo_surface_destroy(surface); }

cairo_status_t shareLentSurface(cairo_pattern_t*, void* data, const cairo_pattern_t*) {
    ++static_cast<LentSurface*>(data)->patterns;
    return CAIRO_STATUS_SUCCESS;
}

// The pixels never change: a recording needs no copy of them.
cairo_status_t keepLentSurface(cairo_pattern_t*, void*) { return CAIRO_STATUS_SUCCESS; }

void releaseLentSurface(cairo_pattern_t*, void* data) {
    auto* lent = static_cast<LentSurface*>(data);
    if (--lent->patterns > 0) return;
    cairo_surface_destroy(lent->surface);
    delete lent;
}

}  // namespace

bool drawsWithCairo(GtkWidget* widget) {
    GtkNative* native = widget ? gtk_widget_get_native(widget) : nullptr;
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    return !renderer || GSK_IS_CAIRO_RENDERER(renderer);
}

double blurNodeRadius(GtkWidget* widget, double sigma) {
    if (!drawsWithCairo(widget)) return sigma * 2;
    return std::max(0.0, std::round((sigma - 0.3) / 1.07));
}

cairo_t* appendCairo(GtkWidget* widget, GtkSnapshot* snapshot, const graphene_rect_t* bounds) {
    if (drawsWithCairo(widget)) return gtk_snapshot_append_cairo(snapshot, bounds);
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    const double width = std::ceil(double(bounds->size.width) * scale);
    const double height = std::ceil(double(bounds->size.height) * scale);
    if (!(width >= 1 && height >= 1) || width * height > kLargestTexturePixels)
        return gtk_snapshot_append_cairo(snapshot, bounds);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return gtk_snapshot_append_cairo(snapshot, bounds);
    }
    cairo_surface_set_device_scale(surface, scale, scale);
    const int stride = cairo_image_surface_get_stride(surface);
    // The texture reads the surface's pixels where they are; they are drawn before the renderer
    // uploads them, once the snapshot is done.
    GBytes* bytes = g_bytes_new_with_free_func(cairo_image_surface_get_data(surface), std::size_t(stride) * int(height),
                                               reinterpret_cast<GDestroyNotify>(cairo_surface_destroy),
                                               cairo_surface_reference(surface));
    GdkTexture* texture = gdk_memory_texture_new(int(width), int(height), GDK_MEMORY_DEFAULT, bytes, std::size_t(stride));
    g_bytes_unref(bytes);
    const graphene_rect_t area =
        GRAPHENE_RECT_INIT(bounds->origin.x, bounds->origin.y, float(width / scale), float(height / scale));
    gtk_snapshot_append_texture(snapshot, texture, &area);
    g_object_unref(texture);

    cairo_t* cr = cairo_create(surface);
    cairo_set_user_data(cr, &kFlushOnDestroy, cairo_surface_reference(surface), [](void* s) {
        auto* drawn = static_cast<cairo_surface_t*>(s);
        cairo_surface_flush(drawn);
        cairo_surface_destroy(drawn);
    });
    cairo_surface_destroy(surface);
    cairo_translate(cr, -bounds->origin.x, -bounds->origin.y);
    cairo_rectangle(cr, bounds->origin.x, bounds->origin.y, bounds->size.width, bounds->size.height);
    cairo_clip(cr);
    return cr;
}

void appendTexture(GtkWidget* widget, GtkSnapshot* snapshot, GdkTexture* texture, const graphene_rect_t& bounds) {
    // cairo draws a drawing of its own through an image it makes at the drawing's first use: that
    // pays only for a texture drawn again. One made anew for each frame (a window resizing) is
    // drawn by the renderer.
    static const GQuark drawnBefore = g_quark_from_static_string("velra-drawn-before");
    cairo_surface_t* pixels = nullptr;
    // Only at its own pixel size: a stretched texture (a backdrop filling a window that resizes) would be
    // scaled into an image of the drawing first and then drawn again, twice the renderer's work.
    const auto atPixelSize = [&] {
        const double scale = widget ? std::max(1, gtk_widget_get_scale_factor(widget)) : 1;
        return std::abs(bounds.size.width * scale - gdk_texture_get_width(texture)) < 0.5 &&
               std::abs(bounds.size.height * scale - gdk_texture_get_height(texture)) < 0.5;
    };
    if (texture && bounds.size.width > 0 && bounds.size.height > 0 && drawsWithCairo(widget) &&
        atPixelSize()) {
        if (g_object_get_qdata(G_OBJECT(texture), drawnBefore))
            pixels = cairoPixelsOf(texture);
        else
            g_object_set_qdata(G_OBJECT(texture), drawnBefore, GINT_TO_POINTER(1));
    }
    if (!pixels) {
        gtk_snapshot_append_texture(snapshot, texture, &bounds);
        return;
    }
    // The drawing is kept with its texture for its bounds: a texture drawn again where it was is the
    // same node, which the renderer's comparison of frames passes over instead of drawing it again.
    struct KeptDrawing {
        graphene_rect_t bounds;
        GskRenderNode* node;
    };
    static const GQuark keptDrawing = g_quark_from_static_string("velra-kept-drawing");
    if (auto* kept = static_cast<KeptDrawing*>(g_object_get_qdata(G_OBJECT(texture), keptDrawing));
        kept && graphene_rect_equal(&kept->bounds, &bounds)) {
        gtk_snapshot_append_node(snapshot, kept->node);
        return;
    }
    GskRenderNode* node = gsk_cairo_node_new(&bounds);
    // Drawn as the renderer draws a texture node: stretched over the bounds, edges padded.
    cairo_t* cr = gsk_cairo_node_get_draw_context(node);
    // The drawing holds the image: one that went first would be copied for it (a texture made
    // anew each frame, its last drawing still kept for the next frame's comparison).
    static const cairo_user_data_key_t kShown{};
    cairo_surface_set_user_data(cairo_get_target(cr), &kShown, cairo_surface_reference(pixels),
                                reinterpret_cast<cairo_destroy_func_t>(cairo_surface_destroy));
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(pixels);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, gdk_texture_get_width(texture) / double(bounds.size.width),
                            gdk_texture_get_height(texture) / double(bounds.size.height));
    cairo_matrix_translate(&matrix, -bounds.origin.x, -bounds.origin.y);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_rectangle(cr, bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    cairo_fill(cr);
    cairo_destroy(cr);
    gtk_snapshot_append_node(snapshot, node);
    g_object_set_qdata_full(G_OBJECT(texture), keptDrawing, new KeptDrawing{bounds, node}, [](gpointer data) {
        auto* kept = static_cast<KeptDrawing*>(data);
        gsk_render_node_unref(kept->node);
        delete kept;
    });
}

GdkTexture* textureOfPixels(PixelBuffer pixels) {
    const int width = pixels.width, height = pixels.height;
    const gsize stride = gsize(width) * 4;
    auto* held = new PixelBuffer(std::move(pixels));
    GBytes* bytes = g_bytes_new_with_free_func(held->bytes.data(), held->bytes.size(),
                                               [](gpointer p) { delete static_cast<PixelBuffer*>(p); }, held);
    GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, stride);
    cairo_surface_t* image = cairo_image_surface_create_for_data(held->bytes.data(), CAIRO_FORMAT_ARGB32, width, height,
                                                                 int(stride));
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        // The image holds the pixels too: drawings recorded from it copy them when it goes.
        static const cairo_user_data_key_t kBytes{};
        cairo_surface_set_user_data(image, &kBytes, g_bytes_ref(bytes), reinterpret_cast<cairo_destroy_func_t>(g_bytes_unref));
        keepCairoPixels(texture, image);
    } else {
        cairo_surface_destroy(image);
    }
    g_bytes_unref(bytes);
    return texture;
}

GdkTexture* renderNodeToTexture(GtkWidget* widget, GskRenderNode* node, int scale, const graphene_rect_t& pixelViewport) {
    GtkNative* native = gtk_widget_get_native(widget);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (!renderer) return nullptr;
    GskRenderNode* drawn = gsk_render_node_ref(node);
    if (scale != 1) {
        GskTransform* t = gsk_transform_scale(nullptr, float(scale), float(scale));
        gsk_render_node_unref(drawn);
        drawn = gsk_transform_node_new(node, t);
        gsk_transform_unref(t);
    }
    GdkTexture* texture = gsk_renderer_render_texture(renderer, drawn, &pixelViewport);
    // The renderer may still hold the node's resources until the window paints again.
    releaseRenderNodeAfterFrames(widget, drawn);
    return texture;
}

void releaseRenderNodeAfterFrames(GtkWidget* widget, GskRenderNode* node) {
    if (!node) return;
    GdkFrameClock* clock = widget ? gtk_widget_get_frame_clock(widget) : nullptr;
    if (!clock) {
        gsk_render_node_unref(node);
        return;
    }
    struct Held {
        GskRenderNode* node;
        int paints = 0;
        gulong handler = 0;
    };
    auto* held = new Held{node};
    // The handler's data goes with the handler: when it is disconnected here or with the clock.
    held->handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* painted, gpointer data) {
            auto* h = static_cast<Held*>(data);
            if (++h->paints >= 2) g_signal_handler_disconnect(painted, h->handler);
        }),
        held,
        [](gpointer data, GClosure*) {
            auto* h = static_cast<Held*>(data);
            gsk_render_node_unref(h->node);
            delete h;
        },
        GConnectFlags(0));
}

void setUnchangingSource(cairo_t* cr, cairo_surface_t* surface, double x, double y) {
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    auto* lent = new LentSurface{};
    lent->surface = cairo_surface_reference(surface);
    cairo_pattern_t* pattern = cairo_pattern_create_raster_source(lent, cairo_surface_get_content(surface), width, height);
    if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(lent->surface);
        delete lent;
        cairo_set_source_surface(cr, surface, x, y);
        return;
    }
    cairo_raster_source_pattern_set_acquire(pattern, lendSurface, takeSurfaceBack);
    cairo_raster_source_pattern_set_copy(pattern, shareLentSurface);
    cairo_raster_source_pattern_set_snapshot(pattern, keepLentSurface);
    cairo_raster_source_pattern_set_finish(pattern, releaseLentSurface);
    cairo_matrix_t matrix;
    cairo_matrix_init_translate(&matrix, -x, -y);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
}

CairoDrawingArea::CairoDrawingArea() : Glib::ObjectBase("VelraCairoDrawingArea") {}

void CairoDrawingArea::set_draw_func(const SlotDraw& slot) {
    draw_ = slot;
    queue_draw();
}

void CairoDrawingArea::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int width = get_width(), height = get_height();
    if (!draw_ || width <= 0 || height <= 0) return;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    auto context = Cairo::make_refptr_for_instance(
        new Cairo::Context(appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area), true));
    draw_(context, width, height);
}

}  // namespace velra
