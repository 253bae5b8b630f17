// A texture drawn through appendTexture under cairo (no renderer: cairo's way) looks as the
// toolkit's own texture node draws it, whatever the texture's memory format and however it is
// scaled, and the pixels kept for it go with it.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/RendererCache.h"

namespace velra {
namespace {

constexpr int kSide = 48;

// Render node kinds are registered by GTK's initialisation (which needs no display for that).
void registerNodeKinds() { gtk_init_check(); }

// `node` drawn into a kSide square ARGB32 image, its bytes.
std::vector<unsigned char> drawn(GskRenderNode* node) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    gsk_render_node_draw(node, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> out(cairo_image_surface_get_data(surface),
                                   cairo_image_surface_get_data(surface) + std::size_t(stride) * kSide);
    cairo_surface_destroy(surface);
    return out;
}

// A 7 x 5 texture of distinct half-transparent colours in `format` (4 bytes a pixel, R G B A
// order or B G R A as the format names them).
GdkTexture* patch(GdkMemoryFormat format) {
    constexpr int w = 7, h = 5;
    std::vector<unsigned char> bytes(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        bytes[i * 4 + 0] = static_cast<unsigned char>(i * 37 % 128);
        bytes[i * 4 + 1] = static_cast<unsigned char>(i * 11 % 128);
        bytes[i * 4 + 2] = static_cast<unsigned char>(90 - i);
        bytes[i * 4 + 3] = static_cast<unsigned char>(i % 2 ? 255 : 160);
    }
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GdkTexture* texture = gdk_memory_texture_new(w, h, format, data, w * 4);
    g_bytes_unref(data);
    return texture;
}

TEST(TextureDrawing, DrawsAsTheToolkitsTextureNodeInEveryFormatAndScale) {
    registerNodeKinds();
    const GdkMemoryFormat formats[] = {GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, GDK_MEMORY_R8G8B8A8,
                                       GDK_MEMORY_R8G8B8A8_PREMULTIPLIED, GDK_MEMORY_A8R8G8B8};
    const graphene_rect_t placements[] = {GRAPHENE_RECT_INIT(0, 0, 7, 5), GRAPHENE_RECT_INIT(3.5f, 2, 40, 30),
                                          GRAPHENE_RECT_INIT(-2, 10, 5, 3)};
    for (GdkMemoryFormat format : formats)
        for (const auto& at : placements) {
            GdkTexture* texture = patch(format);
            GskRenderNode* own = gsk_texture_node_new(texture, &at);
            GtkSnapshot* snapshot = gtk_snapshot_new();
            appendTexture(nullptr, snapshot, texture, at);
            GskRenderNode* first = gtk_snapshot_free_to_node(snapshot);
            EXPECT_EQ(gsk_render_node_get_node_type(first), GSK_TEXTURE_NODE) << "drawn once: the renderer's own";
            gsk_render_node_unref(first);
            snapshot = gtk_snapshot_new();
            appendTexture(nullptr, snapshot, texture, at);
            GskRenderNode* kept = gtk_snapshot_free_to_node(snapshot);
            ASSERT_TRUE(kept);
            // Stretched or shrunk, the renderer's own way is cheaper than an image of the drawing.
            const bool atPixelSize = at.size.width == gdk_texture_get_width(texture) &&
                                     at.size.height == gdk_texture_get_height(texture);
            EXPECT_EQ(gsk_render_node_get_node_type(kept), atPixelSize ? GSK_CAIRO_NODE : GSK_TEXTURE_NODE)
                << "drawn again: from the kept image at its pixel size";
            if (atPixelSize) {
                // Drawn again where it was: the very same node, which the comparison of frames skips.
                snapshot = gtk_snapshot_new();
                appendTexture(nullptr, snapshot, texture, at);
                GskRenderNode* again = gtk_snapshot_free_to_node(snapshot);
                EXPECT_EQ(again, kept);
                gsk_render_node_unref(again);
            }
            const auto expected = drawn(own), actual = drawn(kept);
            int off = 0;
            for (std::size_t i = 0; i < expected.size(); ++i) off += std::abs(int(expected[i]) - int(actual[i])) > 1;
            EXPECT_EQ(off, 0) << "format " << format << " at " << at.origin.x << "," << at.origin.y << " "
                              << at.size.width << "x" << at.size.height;
            gsk_render_node_unref(own);
            gsk_render_node_unref(kept);
            g_object_unref(texture);
        }
}

TEST(TextureDrawing, ATextureOfPixelsDrawsFromThemAsItsTextureNodeDoes) {
    registerNodeKinds();
    PixelBuffer pixels;
    pixels.width = 9;
    pixels.height = 6;
    for (int i = 0; i < 9 * 6; ++i) {
        const std::uint8_t a = i % 3 ? 255 : 128;
        pixels.bytes.insert(pixels.bytes.end(), {std::uint8_t(i * 5 % a), std::uint8_t(i * 2 % a), std::uint8_t(a / 2), a});
    }
    const auto copy = pixels.bytes;
    GdkTexture* texture = textureOfPixels(std::move(pixels));
    std::vector<unsigned char> downloaded(copy.size());
    gdk_texture_download(texture, downloaded.data(), 9 * 4);
    EXPECT_EQ(downloaded, std::vector<unsigned char>(copy.begin(), copy.end()));
    const graphene_rect_t at = GRAPHENE_RECT_INIT(1, 2, 9, 6);
    GskRenderNode* own = gsk_texture_node_new(texture, &at);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    appendTexture(nullptr, snapshot, texture, at);
    gsk_render_node_unref(gtk_snapshot_free_to_node(snapshot));
    snapshot = gtk_snapshot_new();
    appendTexture(nullptr, snapshot, texture, at);
    GskRenderNode* kept = gtk_snapshot_free_to_node(snapshot);
    EXPECT_EQ(gsk_render_node_get_node_type(kept), GSK_CAIRO_NODE);
    const auto expected = drawn(own);
    gsk_render_node_unref(own);
    // The texture goes before the drawing made from it; the drawing keeps what it showed.
    g_object_unref(texture);
    EXPECT_EQ(drawn(kept), expected);
    gsk_render_node_unref(kept);
}

TEST(TextureDrawing, TheKeptImageGoesWithItsTexture) {
    registerNodeKinds();
    GdkTexture* texture = patch(GDK_MEMORY_R8G8B8A8);
    const graphene_rect_t at = GRAPHENE_RECT_INIT(0, 0, 7, 5);
    std::vector<unsigned char> first;
    for (int frame = 0; frame < 3; ++frame) {
        GtkSnapshot* snapshot = gtk_snapshot_new();
        appendTexture(nullptr, snapshot, texture, at);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        const auto pixels = drawn(node);
        if (frame == 0) first = pixels;
        EXPECT_EQ(pixels, first) << "frame " << frame;
        gsk_render_node_unref(node);
    }
    bool gone = false;
    g_object_weak_ref(G_OBJECT(texture), +[](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &gone);
    g_object_unref(texture);
    EXPECT_TRUE(gone) << "nothing drawn from it holds the texture";
}

// Pixels that never change, drawn into a cairo node's recording: the drawing reads them where they
// are, for as long as it lives, and lets go of them after. A surface set as cairo's own source copied
// its pixels whole when it was destroyed (35 ms on the main thread for a zoomed page's level), and its
// pixels went at once however long the drawing lived.
TEST(TextureDrawing, AnUnchangingSourceIsLentToTheDrawingNotCopied) {
    registerNodeKinds();
    auto pixels = std::make_shared<std::vector<std::uint32_t>>(std::size_t(kSide) * kSide, 0xFF2060A0u);
    for (int x = 0; x < kSide; ++x) (*pixels)[std::size_t(10) * kSide + std::size_t(x)] = 0xFFE02020u;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels->data()),
                                                                   CAIRO_FORMAT_ARGB32, kSide, kSide, kSide * 4);
    static const cairo_user_data_key_t kOwner{};
    cairo_surface_set_user_data(surface, &kOwner, new std::shared_ptr<std::vector<std::uint32_t>>(pixels),
                                +[](void* p) { delete static_cast<std::shared_ptr<std::vector<std::uint32_t>>*>(p); });

    const graphene_rect_t at = GRAPHENE_RECT_INIT(0, 0, kSide, kSide);
    GskRenderNode* node = gsk_cairo_node_new(&at);
    cairo_t* cr = gsk_cairo_node_get_draw_context(node);
    setUnchangingSource(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);  // the caller's surface goes (a level replaced)

    EXPECT_EQ(pixels.use_count(), 2) << "the drawing still reads them, uncopied";
    const auto shown = drawn(node);
    const auto pixelAt = [&](int x, int y) {
        std::uint32_t v;
        std::memcpy(&v, shown.data() + (std::size_t(y) * kSide + std::size_t(x)) * 4, 4);
        return v;
    };
    EXPECT_EQ(pixelAt(5, 10), 0xFFE02020u);
    EXPECT_EQ(pixelAt(5, 20), 0xFF2060A0u);
    gsk_render_node_unref(node);
    EXPECT_EQ(pixels.use_count(), 1) << "let go with the drawing";
}

}  // namespace
}  // namespace velra
