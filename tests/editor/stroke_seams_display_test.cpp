// Finished strokes on the canvas at zooms that are not a power of two: they are kept as small cells
// of a texture drawn at another scale, and must show as one stroke, with no line where two cells
// meet and nothing of them beside them, on the renderer the process draws with, on GL and on cairo
// (the one Velra picks on a software rasteriser).

#include <gtest/gtest.h>

#include <gtkmm/overlay.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "editor/VelraEditorCanvas.h"
#include "platform/X11Window.h"
#include "support/XInput.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/RenderSupport.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra::testing {

namespace {

constexpr int kSeamsWidth = 1000, kSeamsHeight = 640;

struct StrokeSeamsDisplay : ::testing::Test {
    VelraEditorProgressStore store;
    std::unique_ptr<VelraQuickViewerView> viewer;
    BorderlessKeyWindow* window = nullptr;
    VelraEditorCanvas* canvas = nullptr;
    std::optional<Rect> frame;
    std::unique_ptr<XInput> input;

    void SetUp() override {
        ensureGtk();
        // One flat grey page: whatever is not grey is the stroke.
        std::vector<std::uint32_t> px(std::size_t(1600) * 1000, 0xFF808080);
        std::vector<VelraQuickViewerItem> items{
            {Uuid::generate(), ImageSource::bitmap(Image::fromPixels(1600, 1000, std::move(px))), std::nullopt, "Session"}};
        VelraQuickViewerViewSeams seams;
        seams.progressStore = &store;
        viewer = std::make_unique<VelraQuickViewerView>(
            VelraQuickViewerView::Inputs{Uuid::generate(), items, true, {}, {}, {}}, store.progress(Uuid()), 0, seams);
        canvas = Gtk::make_managed<VelraEditorCanvas>(viewer->editor(), viewer->editorExport().isEditorExportChoiceVisible);
        window = new BorderlessKeyWindow(kSeamsWidth, kSeamsHeight, 0);
        window->set_child(*canvas);
        window->present();
        ASSERT_TRUE(pumpUntil([&] { return window->get_mapped() && canvas->get_width() == kSeamsWidth; }, 10));
        x11::raiseAndFocus(*window);
        pump(0.3);
        frame = x11::frameOf(*window);
        ASSERT_TRUE(frame);
        input = std::make_unique<XInput>(x11::displayOf(*window));
    }
    void TearDown() override {
        input.reset();
        if (window) {
            window->unset_child();
            window->destroy();
            delete window;
        }
        pump(0.05);
    }

    Point onPage(double fx, double fy) {
        const auto a = viewer->editor().editorArrangement({kSeamsWidth, kSeamsHeight});
        const double z = canvas->shownZoom();
        const Size o = canvas->shownOffset();
        const Size s = a.sizes[0];
        return {kSeamsWidth / 2.0 + o.width + z * (a.centers[0] + (fx - 0.5) * s.width),
                kSeamsHeight / 2.0 + o.height + z * (a.centerYs[0] + (fy - 0.5) * s.height)};
    }
    // The canvas at `zoom`, once its drawings of that zoom have come: shots until two agree (the
    // texture of a new zoom is drawn on a worker, the old one stretched standing in meanwhile).
    Shot shotAtZoom(double zoom, const std::string& name) {
        withoutViewAnimation([&] { viewer->editor().committedZoom = zoom; });
        EXPECT_TRUE(pumpUntil([&] { return std::abs(canvas->shownZoom() - zoom) < 1e-6; }, 10));
        Shot shot, last;
        for (int attempt = 0; attempt < 20; ++attempt) {
            pump(0.25);
            last = std::move(shot);
            shot = snapshot(*window, kSeamsWidth, kSeamsHeight, name, "editor");
            if (attempt > 0 && shot.pixels == last.pixels) break;
        }
        return shot;
    }
    Point onPage(Point normalised) { return onPage(normalised.x, normalised.y); }
    void drag(Point from, Point to) {
        input->moveTo(int(frame->x + from.x), int(frame->y + from.y));
        pump(0.05);
        input->drag(int(frame->x + from.x), int(frame->y + from.y), int(frame->x + to.x), int(frame->y + to.y), 16,
                    [] { pump(0.02); });
        pump(0.15);
    }
};

// How much of the stroke a pixel shows: the marker's violet against the page's grey.
int strokeInk(const Shot& shot, int x, int y) {
    const auto c = shot.rgb(x, y);
    return std::max(0, c[2] - c[1]);
}

// The pixels with ink farther than two pixels and a half beyond the edge of every stroke (its drawing
// blends into the page over a pixel, and at a zoom between levels over a little more), whose points
// `onCanvas` places on the canvas drawn at `zoom`. Each is said where it lies (the first few).
int inkBesideStrokes(const Shot& shot, const VelraEditorStrokeList& strokes, double zoom,
                     const std::function<Point(Point)>& onCanvas) {
    struct Segment {
        Point from, to;
        double halfWidth;
    };
    std::vector<Segment> segments;
    for (const auto& stroke : strokes)
        for (std::size_t i = 0; i + 1 < stroke->normalisedPoints.size(); ++i)
            segments.push_back({onCanvas(stroke->normalisedPoints[i]), onCanvas(stroke->normalisedPoints[i + 1]),
                                stroke->lineWidth * zoom / 2});
    const auto beyondEdges = [&](double x, double y) {
        double nearest = 1e9;
        for (const auto& [a, b, half] : segments) {
            const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
            const double t = length > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length, 0.0, 1.0) : 0;
            nearest = std::min(nearest, std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)) - half);
        }
        return nearest;
    };
    int stray = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (strokeInk(shot, x, y) > 2 && beyondEdges(x + 0.5, y + 0.5) > 2.5 && ++stray <= 5)
                ADD_FAILURE() << "ink " << strokeInk(shot, x, y) << " at " << x << "," << y << ", "
                              << beyondEdges(x + 0.5, y + 0.5) << " beyond a stroke's edge at zoom " << zoom;
    return stray;
}

}  // namespace

TEST_F(StrokeSeamsDisplay, FinishedStrokesShowNoSeamAndNothingBesideThemAtZoomsBetweenLevels) {
    // A child asked for a renderer draws with it.
    if (const char* asked = std::getenv("VELRA_STROKE_SEAMS_CHILD") ? std::getenv("GSK_RENDERER") : nullptr)
        ASSERT_EQ(drawsWithCairo(GTK_WIDGET(window->gobj())), std::string(asked) == "cairo");
    viewer->editor().selectedEditorTool = VelraEditorTool::marker;
    viewer->editor().editorStrokeWidth = 10;
    // One stroke across the page and one down it, drawn at zoom 1 as a user would.
    drag(onPage(0.05, 0.45), onPage(0.95, 0.45));
    drag(onPage(0.55, 0.05), onPage(0.55, 0.95));
    // And a shallow slant above them, its edge crossing rows of cells inside them.
    drag(onPage(0.2, 0.2), onPage(0.45, 0.3));
    // Steeper slants at the default width, away from the two lines (their cells are cut to a part of
    // the cell's width, the stroke reaching into them from the cell above).
    viewer->editor().editorStrokeWidth = 16;
    drag(onPage(0.65, 0.08), onPage(0.8, 0.38));
    drag(onPage(0.1, 0.6), onPage(0.45, 0.85));
    drag(onPage(0.7, 0.92), onPage(0.93, 0.6));
    ASSERT_EQ(viewer->editor().editorStrokes.size(), 6u);

    // Nothing of the strokes beside them, at zooms between the scales their drawings are made at.
    const auto onCanvas = [this](Point normalised) { return onPage(normalised); };
    const std::string pictures = drawsWithCairo(GTK_WIDGET(window->gobj())) ? "stroke-seams-cairo-" : "stroke-seams-";
    for (double zoom : {0.75, 1.37, 3.15}) {
        const Shot shot = shotAtZoom(zoom, pictures + std::to_string(int(std::lround(zoom * 100))));
        EXPECT_EQ(inkBesideStrokes(shot, viewer->editor().editorStrokes, zoom, onCanvas), 0) << "zoom " << zoom;
    }

    const Shot shot = shotAtZoom(1.37, "stroke-seams");
    const Point across = onPage(0.5, 0.45), down = onPage(0.55, 0.5);
    const int strokeY = int(std::lround(across.y)), strokeX = int(std::lround(down.x));
    ASSERT_GT(strokeY, 60);
    ASSERT_LT(strokeY, kSeamsHeight - 60);
    ASSERT_GT(strokeX, 60);
    ASSERT_LT(strokeX, kSeamsWidth - 60);

    // The ink of each column across the horizontal stroke and of each row across the vertical one,
    // away from the crossing and the page's edges.
    const int from = std::max(20, int(onPage(0.1, 0).x)), to = std::min(kSeamsWidth - 20, int(onPage(0.9, 0).x));
    const int top = std::max(20, int(onPage(0, 0.1).y)), bottom = std::min(kSeamsHeight - 20, int(onPage(0, 0.9).y));
    std::vector<int> columns, rows;
    for (int x = from; x < to; ++x) {
        if (std::abs(x - strokeX) < 30) {
            columns.push_back(-1);
            continue;
        }
        int sum = 0;
        for (int y = strokeY - 25; y <= strokeY + 25; ++y) sum += strokeInk(shot, x, y);
        columns.push_back(sum);
    }
    for (int y = top; y < bottom; ++y) {
        if (std::abs(y - strokeY) < 30) {
            rows.push_back(-1);
            continue;
        }
        int sum = 0;
        for (int x = strokeX - 25; x <= strokeX + 25; ++x) sum += strokeInk(shot, x, y);
        rows.push_back(sum);
    }
    ASSERT_GT(columns.size(), 300u);
    ASSERT_GT(rows.size(), 200u);
    for (auto* sums : {&columns, &rows}) {
        std::vector<int> sorted = *sums;
        std::sort(sorted.begin(), sorted.end());
        const int median = sorted[sorted.size() / 2];
        ASSERT_GT(median, 500) << "no stroke where it was drawn";
        // A seam is a line of pixels where two cells' partly covered edges blend to less than the
        // stroke (or overlap to more): against its neighbours two pixels away, an eighth of the ink
        // missing or added. The stroke itself changes slowly along its length.
        const auto& v = *sums;
        for (std::size_t i = 2; i + 2 < v.size(); ++i) {
            if (v[i - 2] < 0 || v[i + 2] < 0 || v[i] < 0) continue;
            const double around = (v[i - 2] + v[i + 2]) / 2.0;
            EXPECT_NEAR(v[i], around, median / 8.0) << (sums == &columns ? "column " : "row ") << i;
        }
    }
}

// The same on GL and on cairo: the renderer is chosen once per process, so each in a process of
// its own.
class StrokeSeamsRenderers : public ::testing::TestWithParam<const char*> {};

TEST_P(StrokeSeamsRenderers, FinishedStrokesShowNoSeamAndNothingBesideThem) {
    if (std::getenv("VELRA_STROKE_SEAMS_CHILD")) GTEST_SKIP() << "the child runs the test above";
    gchar** env = g_environ_setenv(g_get_environ(), "GSK_RENDERER", GetParam(), TRUE);
    env = g_environ_setenv(env, "VELRA_STROKE_SEAMS_CHILD", "1", TRUE);
    const char* argv[] = {
        "/proc/self/exe",
        "--gtest_filter=StrokeSeamsDisplay.FinishedStrokesShowNoSeamAndNothingBesideThemAtZoomsBetweenLevels",
        nullptr};
    gchar* out = nullptr;
    int status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                                  nullptr, &out, nullptr, &status, &error);
    g_strfreev(env);
    ASSERT_TRUE(ran) << (error ? error->message : "");
    const std::string output = out ? out : "";
    g_free(out);
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Renderers, StrokeSeamsRenderers, ::testing::Values("gl", "cairo"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace velra::testing
