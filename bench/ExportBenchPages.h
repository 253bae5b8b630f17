#pragma once
// The export benchmark's pages, shared by its two programs (export_bench, and export_pdf_child,
// which holds only the export's own code): ten 5120 × 2880 screenshots, page i a screen of kind
// i % 3 filed as the shot writer files it, some annotated as a user would.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "export/VelraEditorExportCanvas.h"

namespace velra::bench {

constexpr int kPages = 10, kWidth = 5120, kHeight = 2880;

// The screenshot file of page i in `folder`.
inline std::filesystem::path exportShotFile(const std::filesystem::path& folder, int i) {
    return folder / ("Screenshot " + std::to_string(i + 1) + ".png");
}

// Which pages carry annotations: strokes and comments on a few, blur strokes on one.
inline bool exportPageAnnotated(int i) { return i % 3 == 1; }
inline bool exportPageBlurred(int i) { return i == 7; }

// Page `i` as the editor hands it to the export: its screenshot file, and on the annotated pages
// marker and highlighter strokes (blur too on one) and three comment cards.
inline VelraEditorExportCanvas exportPageCanvas(const std::filesystem::path& folder, int i) {
    VelraEditorExportCanvas c;
    c.image = ImageSource::file(exportShotFile(folder, i), kWidth, kHeight);
    c.annotationScale = kWidth / 1000.0;  // a page fitted 1000 points wide
    if (!exportPageAnnotated(i)) return c;
    const Uuid page = Uuid::generate();
    std::mt19937 rng{std::uint32_t(100 + i)};
    std::uniform_real_distribution<double> u(0.05, 0.95);
    for (int s = 0; s < 8; ++s) {
        auto stroke = std::make_shared<VelraEditorStroke>();
        stroke->itemID = page;
        stroke->kind = exportPageBlurred(i) && s % 4 == 3 ? VelraEditorStrokeKind::blur
                       : s % 2                            ? VelraEditorStrokeKind::highlighter
                                                          : VelraEditorStrokeKind::marker;
        stroke->lineWidth = stroke->kind == VelraEditorStrokeKind::blur ? 24 : 8;
        stroke->colour = {double(s) / 8, 0.8, 0.9, 1};
        double x = u(rng), y = u(rng);
        for (int k = 0; k < 60; ++k) {
            stroke->normalisedPoints.push_back({x, y});
            x = std::clamp(x + (u(rng) - 0.5) * 0.02, 0.0, 1.0);
            y = std::clamp(y + (u(rng) - 0.5) * 0.02, 0.0, 1.0);
        }
        c.strokes.push_back(stroke);
    }
    for (int k = 0; k < 3; ++k) {
        VelraEditorComment comment;
        comment.itemID = page;
        comment.number = k + 1;
        comment.normalisedRect = {0.1 + 0.25 * k, 0.2 + 0.2 * k, 0.12, 0.08};
        comment.text = "The button's label should read \"Continue\" here, and the spacing match the grid.";
        comment.theme = static_cast<VelraEditorCommentTheme>(k % 4);
        c.comments.push_back(comment);
    }
    return c;
}

}  // namespace velra::bench
