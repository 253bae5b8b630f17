// Drawings rendered outside the window's frames and let go leave no picture behind for the nodes
// after them, on the renderer the test display gives (GL through the software rasteriser), whose
// caches are keyed on the addresses of nodes.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "RenderSupport.h"
#include "ui/RendererCache.h"

namespace velra::testing {

namespace {

// The red channel of `node` rendered alone by `renderer`, as a picture taken outside the frames.
int redOf(GskRenderer* renderer, GskRenderNode* node) {
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, 16, 16);
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &area);
    if (!texture) return -1;
    std::vector<guchar> pixels(16 * 16 * 4);
    gdk_texture_download(texture, pixels.data(), 16 * 4);
    g_object_unref(texture);
    return pixels[8 * 16 * 4 + 8 * 4 + 2];
}

GskRenderNode* filled(int red) {
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, 16, 16);
    GskRenderNode* node = gsk_cairo_node_new(&area);
    cairo_t* cr = gsk_cairo_node_get_draw_context(node);
    cairo_set_source_rgb(cr, red / 255.0, 0.5, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    return node;
}

}  // namespace

TEST(CairoDrawingDisplay, ATreeRenderedOutsideTheFramesLeavesNoPictureForTheNextNode) {
    // Each node is let go as the application lets go of what it renders outside the window's
    // frames; the next one, allocated at once, must show its own colour.
    ensureGtk();
    auto* label = Gtk::make_managed<Gtk::Label>("frames");
    Gtk::Window* window = showInWindow(*label, 100, 40);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window->gobj()));
    ASSERT_TRUE(renderer);
    int wrong = 0;
    for (int round = 0; round < 20; ++round) {
        const int red = round * 12;
        GskRenderNode* node = filled(red);
        if (std::abs(redOf(renderer, node) - red) > 2) ++wrong;
        releaseRenderNodeAfterFrames(GTK_WIDGET(window->gobj()), node);
        label->queue_draw();
        if (round % 5 == 4) pump(0.05);
    }
    EXPECT_EQ(wrong, 0);
    closeWindow(window);
}

}  // namespace velra::testing
