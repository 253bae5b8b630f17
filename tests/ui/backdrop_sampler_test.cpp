/*
 * Tests two questions about a blurred backdrop: whether two render trees look the same within an
 * area, and whether a backdrop in motion is due for a new sample. The trees are GSK nodes put
 * together by hand and compared as structures, with no window and nothing rendered. Each scene
 * change is made to one copy of a default scene, and the answer is checked for a strip along its
 * top. The pacing is stepped with invented timestamps, so seconds of motion take no time to test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "ui/BackdropSampler.h"

namespace velra {

namespace {

using NodeRef = std::unique_ptr<GskRenderNode, decltype(&gsk_render_node_unref)>;

// Takes over the reference that a GSK node constructor returns. Parent nodes take references of
// their own, so a child's NodeRef may go as soon as the parent has been built.
NodeRef adopt(GskRenderNode* node) { return NodeRef(node, &gsk_render_node_unref); }

// Render node kinds are registered by GTK's initialisation (which needs no display for that).
void registerNodeKinds() { gtk_init_check(); }

GdkRGBA rgba(float r, float g, float b, float a = 1) { return GdkRGBA{r, g, b, a}; }

NodeRef colourNode(GdkRGBA colour, graphene_rect_t rect) { return adopt(gsk_color_node_new(&colour, &rect)); }

// A page-like tree: a cairo-filled backdrop and a plain one, a header placed by a matrix (as widgets
// are), a row further down inside a clip and a fade, all inside the window's rounded clip.
struct Scene {
    // Also the height of the window's clip. The row covers y 400 to 506, so a height of 500 cuts
    // off its last 6 pixels and one of 560 shows it whole.
    float bodyHeight = 500;
    float rowOpacity = 1;
    GdkRGBA headerColour = rgba(0.2f, 0.3f, 0.4f);
    float headerX = 20;
    // Changes the two top corners only, which lie inside the header's strip; the bottom ones keep
    // a radius of 20.
    float topRadius = 12;
    bool badge = false;      // a small square inside the header's strip
    bool cairoMark = false;  // a line drawn by cairo inside the header's strip

    // Builds the whole tree afresh on each call, so two builds share no nodes. The returned
    // reference keeps the tree alive after the local child references are gone.
    NodeRef build() const {
        std::vector<NodeRef> children;
        const graphene_rect_t body = GRAPHENE_RECT_INIT(0, 0, 420, bodyHeight);

        // The cairo node's bounds reach one pixel past the body on each side and grow with it. Two
        // scenes of different height therefore have different cairo nodes even where the drawing
        // in the strip is the same.
        const graphene_rect_t drawn = GRAPHENE_RECT_INIT(-1, -1, 422, bodyHeight + 2);
        NodeRef cairo = adopt(gsk_cairo_node_new(&drawn));
        cairo_t* cr = gsk_cairo_node_get_draw_context(cairo.get());
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 0, 0, 420, bodyHeight);
        cairo_fill(cr);
        if (cairoMark) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, 200, 30, 40, 2);
            cairo_fill(cr);
        }
        // Drawing ends here: the context is released before the node goes into the tree and is
        // compared.
        cairo_destroy(cr);
        children.push_back(std::move(cairo));

        children.push_back(colourNode(rgba(0.07f, 0.07f, 0.07f), body));

        graphene_matrix_t m;
        const graphene_point3d_t offset = GRAPHENE_POINT3D_INIT(headerX, 14, 0);
        graphene_matrix_init_translate(&m, &offset);
        GskTransform* place = gsk_transform_matrix(nullptr, &m);
        NodeRef header = colourNode(headerColour, GRAPHENE_RECT_INIT(0, 0, 100, 20));
        children.push_back(adopt(gsk_transform_node_new(header.get(), place)));
        // The transform node holds its own reference to the transform, so the one made above is
        // given back.
        gsk_transform_unref(place);

        NodeRef row = colourNode(rgba(0.5f, 0.5f, 0.5f), GRAPHENE_RECT_INIT(10, 400, 400, 106));
        NodeRef faded = adopt(gsk_opacity_node_new(row.get(), rowOpacity));
        children.push_back(adopt(gsk_clip_node_new(faded.get(), &body)));

        if (badge) children.push_back(colourNode(rgba(1, 0, 0), GRAPHENE_RECT_INIT(300, 10, 20, 20)));

        // The container takes plain pointers and references the nodes itself, so this array is
        // needed only during the call.
        std::vector<GskRenderNode*> raw;
        for (auto& child : children) raw.push_back(child.get());
        NodeRef all = adopt(gsk_container_node_new(raw.data(), guint(raw.size())));
        GskRoundedRect window;
        const graphene_size_t top = GRAPHENE_SIZE_INIT(topRadius, topRadius), bottom = GRAPHENE_SIZE_INIT(20, 20);
        gsk_rounded_rect_init(&window, &body, &top, &top, &bottom, &bottom);
        return adopt(gsk_rounded_clip_node_new(all.get(), &window));
    }
};

// Covers the header (y 14 to 34), the badge (10 to 30), the cairo line (30 to 32) and the window's
// top corners. The row, which starts at y 400, is well outside.
const graphene_rect_t kHeaderStrip = GRAPHENE_RECT_INIT(0, 0, 420, 86);

}  // namespace

TEST(BackdropSamplerTest, DrawingsMatchOnlyWhenTheAreaLooksTheSame) {
    registerNodeKinds();
    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
        bool matches;
    };
    const Case cases[] = {
        {"the window grows and a row below fades", [](Scene& s) { s.bodyHeight = 560, s.rowOpacity = 0.4f; }, true},
        {"the header's colour changes", [](Scene& s) { s.headerColour = rgba(0.2f, 0.3f, 0.5f); }, false},
        {"the header moves", [](Scene& s) { s.headerX = 24; }, false},
        {"a badge appears inside", [](Scene& s) { s.badge = true; }, false},
        {"the corners inside round differently", [](Scene& s) { s.topRadius = 16; }, false},
        {"cairo draws a line inside", [](Scene& s) { s.cairoMark = true; }, false},
    };
    const NodeRef before = Scene{}.build();
    for (const auto& c : cases) {
        Scene changed;
        c.change(changed);
        const NodeRef after = changed.build();
        // Compared in both orders, because the answer must not depend on which tree is the older
        // one.
        EXPECT_EQ(renderNodesMatchWithin(before.get(), after.get(), kHeaderStrip), c.matches) << c.what;
        EXPECT_EQ(renderNodesMatchWithin(after.get(), before.get(), kHeaderStrip), c.matches) << c.what;
    }
    // Outside the strip, the fading row is seen.
    const graphene_rect_t rowArea = GRAPHENE_RECT_INIT(0, 380, 420, 140);
    Scene faded;
    faded.rowOpacity = 0.4f;
    // The temporary tree lives until the end of the full expression, so its raw pointer is valid
    // throughout the comparison.
    EXPECT_FALSE(renderNodesMatchWithin(before.get(), faded.build().get(), rowArea));
    // Two separate builds of the same scene share no node and still match, so the comparison looks
    // at contents, the cairo drawing included, and not just at node addresses.
    EXPECT_TRUE(renderNodesMatchWithin(before.get(), Scene{}.build().get(), rowArea));
}

TEST(BackdropSamplerTest, TexturesMatchByIdentityAndPlace) {
    registerNodeKinds();
    const std::vector<std::uint8_t> pixels(16 * 16 * 4, 0x80);
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* one = gdk_memory_texture_new(16, 16, GDK_MEMORY_DEFAULT, bytes, 16 * 4);
    // Made from the same bytes as the first, yet a different object: textures are compared by
    // identity, without reading their pixels.
    GdkTexture* twin = gdk_memory_texture_new(16, 16, GDK_MEMORY_DEFAULT, bytes, 16 * 4);
    // The textures keep the bytes alive with references of their own.
    g_bytes_unref(bytes);
    const graphene_rect_t at = GRAPHENE_RECT_INIT(10, 10, 16, 16), shifted = GRAPHENE_RECT_INIT(12, 10, 16, 16);
    NodeRef a = adopt(gsk_texture_node_new(one, &at));
    NodeRef same = adopt(gsk_texture_node_new(one, &at));
    NodeRef other = adopt(gsk_texture_node_new(twin, &at));
    NodeRef moved = adopt(gsk_texture_node_new(one, &shifted));
    EXPECT_TRUE(renderNodesMatchWithin(a.get(), a.get(), kHeaderStrip));
    EXPECT_TRUE(renderNodesMatchWithin(a.get(), same.get(), kHeaderStrip));
    EXPECT_FALSE(renderNodesMatchWithin(a.get(), other.get(), kHeaderStrip));  // equal pixels, but not known to be
    EXPECT_FALSE(renderNodesMatchWithin(a.get(), moved.get(), kHeaderStrip));
    // Covers y 200 to 300, while both textures end at y 26; the 2 pixel shift cannot be seen
    // there.
    const graphene_rect_t below = GRAPHENE_RECT_INIT(0, 200, 100, 100);
    EXPECT_TRUE(renderNodesMatchWithin(a.get(), moved.get(), below));  // both outside
    EXPECT_FALSE(renderNodesMatchWithin(a.get(), nullptr, kHeaderStrip));
    // The nodes still hold references to the textures, which are freed when the NodeRefs go at the
    // end of the test.
    g_object_unref(one);
    g_object_unref(twin);
}

TEST(BackdropSamplerTest, MovingBackdropReusesTheLastSampleUntilItRests) {
    // Times are in microseconds, so a frame at 60 Hz is 16'667 and 84 of them make 1.4 s.
    constexpr gint64 ms = 1000;
    struct Case {
        const char* what;
        gint64 frameInterval;  // the backdrop changes every frame
        int frames;
        int mostSamples;
    };
    const Case cases[] = {
        {"a 1.4 s transition at 60 Hz", 16'667, 84, 5},
        {"a 2 s transition on a loaded machine, four frames a second", 250 * ms, 8, 3},
    };
    for (const auto& c : cases) {
        BackdropResamplePacing pacing;
        gint64 now = 10'000 * ms;
        std::vector<bool> sampled;
        for (int i = 0; i < c.frames; ++i, now += c.frameInterval) {
            sampled.push_back(pacing.sampleNow(now, c.frameInterval));
            // The pacing is told only of samples that were taken. Its later answers depend on
            // this, so asking and reporting have to stay two steps in this order.
            if (sampled.back()) pacing.sampled(now);
        }
        EXPECT_TRUE(sampled[0]) << c.what << ": the first change after rest";
        EXPECT_FALSE(sampled[1]) << c.what << ": the next frame's";
        EXPECT_LE(std::count(sampled.begin(), sampled.end(), true), c.mostSamples) << c.what;
        // The lower bound guards against the other extreme, a blur that keeps its first sample for
        // the whole motion.
        EXPECT_GE(std::count(sampled.begin(), sampled.end(), true), 2) << c.what << ": long motion samples again";
        // Once resting, the next change is sampled at once: what the view shows at rest is exact.
        const gint64 last = now - c.frameInterval;
        // The loop leaves the time one interval past the last frame, which is why that interval is
        // taken off again. The settling delay is then counted from the last change, and it depends
        // on the frame interval.
        EXPECT_TRUE(pacing.sampleNow(last + pacing.settleDelay(c.frameInterval), c.frameInterval)) << c.what;
    }
}

}  // namespace velra
