// The PDF renders its pages on several worker threads at once: each must come out exactly as the
// same page rendered on the main thread (strokes of every kind, cards with their measured text).

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "export/VelraEditorExportCanvas.h"

namespace velra {

// Renders four canvases one after another on the calling thread, keeps those images as the
// reference, then renders the same canvases on four threads at once and compares the bytes. The
// canvases are complete before the first render and the test changes none afterwards. Each thread
// writes its own slot of a vector sized beforehand, so the test itself needs no lock, and results
// are examined once all threads have joined.
TEST(ExportWorkerRenderTest, PagesRenderedSideBySideOnWorkersEqualTheMainThreadsPixels) {
    std::vector<VelraEditorExportCanvas> canvases;
    for (int k = 0; k < 4; ++k) {
        VelraEditorExportCanvas c;
        // The greys run E0, D0, C0, B0 for k = 0 to 3, so a page that landed in another's slot
        // would fail the comparison.
        c.image = ImageSource::bitmap(Image::filled(640, 400, 0xFFE0E0E0u - std::uint32_t(k) * 0x101010));
        c.annotationScale = 0.8;
        const VelraEditorStrokeKind kinds[] = {VelraEditorStrokeKind::marker, VelraEditorStrokeKind::highlighter,
                                               VelraEditorStrokeKind::blur};
        for (int s = 0; s < 3; ++s) {
            auto stroke = std::make_shared<VelraEditorStroke>();
            stroke->kind = kinds[s];
            stroke->lineWidth = 12;
            stroke->colour = {0.1 * s, 1, 1, 1};
            stroke->normalisedPoints = {{0.1, 0.2 + 0.2 * s}, {0.5, 0.3 + 0.2 * s}, {0.9, 0.2 + 0.2 * s}};
            c.strokes.push_back(stroke);
        }
        VelraEditorComment comment;
        comment.normalisedRect = {0.2 + 0.1 * k, 0.3, 0.15, 0.1};
        comment.text = "Page " + std::to_string(k + 1) + ": the spacing under the header is off by a few points.";
        comment.theme = static_cast<VelraEditorCommentTheme>(k);
        c.comments.push_back(comment);
        canvases.push_back(std::move(c));
    }
    std::vector<ImageRef> onMain;
    for (const auto& c : canvases) onMain.push_back(renderAnnotatedImage(c));

    std::vector<ImageRef> onWorkers(canvases.size());
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        // k is captured by copy because the loop goes on changing it while earlier threads run; by
        // reference, a thread could render another page.
        for (std::size_t k = 0; k < canvases.size(); ++k)
            threads.emplace_back([&, k] { onWorkers[k] = renderAnnotatedImage(canvases[k]); });
        for (auto& t : threads) t.join();
        for (std::size_t k = 0; k < canvases.size(); ++k) {
            ASSERT_TRUE(onMain[k] && onWorkers[k]);
            ASSERT_EQ(onWorkers[k]->pixelWidth(), 640);
            EXPECT_EQ(std::memcmp(onMain[k]->bytes(), onWorkers[k]->bytes(), std::size_t(onMain[k]->stride()) * 400), 0)
                << "page " << k << ", round " << round;
        }
    }
}

}  // namespace velra
