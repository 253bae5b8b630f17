// Comment cards exported where the editor shows them: three comments on a page (one in the middle,
// one close enough to the right edge that only the editor's card would not fit beside it, one at
// the edge), found by their colour on the screen, in the exported PNG and in the PDF as poppler
// draws it. Pictures of all three go to test-artifacts/export/.
#include "viewer/ViewerRoad.h"

#include <cstdio>

#include "editor/VelraEditorCommentTheme.h"
#include "export/ExportDestinationPicker.h"
#include "support/ScreenPicture.h"
#include "support/TestEnvironment.h"

namespace velra {
namespace {

namespace fs = std::filesystem;
using testing::runLoopFor;
using testing::runLoopUntil;

struct PlacementPicker : ExportDestinationPicker {
    std::optional<fs::path> answer;
    void chooseSaveDestination(const SaveRequest&, Completion completion) override { completion(answer); }
    void chooseFolder(const FolderRequest&, Completion completion) override { completion(answer); }
};

struct CardColour {
    int r = 0, g = 0, b = 0;
};

// A card found in a picture, in fractions of the page.
struct FoundCardBox {
    double left = 0, right = 0, top = 0, bottom = 0;
    double midY() const { return (top + bottom) / 2; }
};

// The card of colour `accent` in `image`, whose page spans `page` (pixels): the rows holding a run
// of that colour at least `minimumRun` pixels long. The area's outline and the connector are far
// shorter than a card.
std::optional<FoundCardBox> findCardOfColour(const Image& image, Rect page, CardColour accent, double minimumRun) {
    auto matches = [&](std::uint32_t p) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        return std::abs(r - accent.r) <= 14 && std::abs(g - accent.g) <= 14 && std::abs(b - accent.b) <= 14;
    };
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        int run = 0;
        for (int x = 0; x <= image.pixelWidth(); ++x) {
            if (x < image.pixelWidth() && matches(image.pixelAt(x, y))) {
                ++run;
                continue;
            }
            if (run >= minimumRun) {
                left = std::min(left, double(x - run)), right = std::max(right, double(x));
                top = std::min(top, double(y)), bottom = std::max(bottom, double(y + 1));
            }
            run = 0;
        }
    }
    if (right < left) return std::nullopt;
    return FoundCardBox{(left - page.x) / page.width, (right - page.x) / page.width, (top - page.y) / page.height,
                     (bottom - page.y) / page.height};
}

class CommentPlacementDisplay : public testing::ViewerRoadTest {};

TEST_F(CommentPlacementDisplay, ExportedPNGAndPDFPlaceEveryCardWhereTheEditorShowsIt) {
    storeSession();
    openViewerFromDetail();
    enterEditorAndSettle();
    auto& v = *view;
    const VelraQuickViewerItem item = v.editor().editorItems[std::size_t(v.editor().selectedIndex.get())];
    const Size page = v.editor().fittedPageSize(item, v.editor().canvasSize.get());
    ASSERT_FALSE(page.isEmpty());
    ASSERT_NEAR(v.editor().committedZoom.get(), 1.0, 1e-9);

    struct Placed {
        double right;  // the area's right edge, in points from the page's left
        double y;
        VelraEditorCommentTheme theme;
        CardColour accent;
        const char* text;
    };
    // The second area's right edge leaves room for the exported card (232 points and its margin)
    // but not for the editor's (247 points): the two used to stand on either side of it.
    const std::vector<Placed> placed = {
        {page.width * 0.25, page.height * 0.25, VelraEditorCommentTheme::green, {0x18, 0xC9, 0x16}, "Middle"},
        {page.width - 253.5, page.height * 0.5, VelraEditorCommentTheme::amber, {0xFF, 0xB5, 0x15}, "Near the edge"},
        {page.width - 12, page.height * 0.72, VelraEditorCommentTheme::red, {0xF1, 0x26, 0x2D}, "At the edge"},
    };
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    for (const Placed& p : placed) {
        // As a click beside the last card leaves it, and its tip put away.
        v.editor().selectedEditorCommentID = std::nullopt;
        v.editor().focusedEditorCommentID = std::nullopt;
        v.editor().dismissDuplicateCommentTip();
        VelraCanvasDragValue drag{{p.right - 50, p.y}, {p.right - 50, p.y}};
        v.editor().handleCanvasDrag(drag, item, page);
        drag.location = {p.right, p.y + 36};
        v.editor().handleCanvasDrag(drag, item, page);
        v.editor().endCanvasDrag(drag, item);
        ASSERT_EQ(v.editor().editorComments.size(), std::size_t(&p - placed.data() + 1)) << "no comment from the drag";
        const Uuid id = v.editor().editorComments.back().id;
        v.editor().commentTextBinding(id, page).set(p.text);
        v.editor().commentThemeBinding(id).set(p.theme);
    }
    ASSERT_EQ(v.editor().editorComments.size(), placed.size());
    v.editor().dismissDuplicateCommentTip();
    v.editor().selectedEditorCommentID = std::nullopt;
    v.editor().focusedEditorCommentID = std::nullopt;
    v.editor().selectedEditorTool = VelraEditorTool::move;
    runLoopFor(0.8);

    // The editor: the page's rectangle on the screen and the cards in it.
    const Point topLeft = onSelectedPage(0, 0), bottomRight = onSelectedPage(1, 1);
    const Rect frame = *x11::frameOf(*viewerWindow);
    const ImageRef screen = testing::savedScreenPicture(int(frame.x), int(frame.y), int(frame.width),
                                                        int(frame.height), "export", "comment-placement-editor");
    ASSERT_TRUE(screen);
    const Rect pageOnScreen{topLeft.x - frame.x, topLeft.y - frame.y, bottomRight.x - topLeft.x,
                            bottomRight.y - topLeft.y};
    const double screenPerPoint = pageOnScreen.width / page.width;

    // The exports: every page as PNGs into a folder, then one PDF.
    PlacementPicker picker;
    v.seams.exportDestinationPicker = &picker;
    const fs::path out = testing::testHome() / "Placement";
    fs::create_directories(out);
    auto exported = [&](VelraEditorExportKind kind) {
        v.editorExportNotice = std::nullopt;
        v.editorExport().runExport(kind);
        return runLoopUntil([&] { return !v.editorExport().isEditorExportWorking.get() && v.editorExportNotice.get(); }, 60) &&
               v.editorExportNotice.get()->isSuccess;
    };
    picker.answer = out;
    ASSERT_TRUE(exported(VelraEditorExportKind::separateImages));
    picker.answer = out / "Placement.pdf";
    ASSERT_TRUE(exported(VelraEditorExportKind::groupedPDF));
    const std::string number = std::to_string(v.editor().selectedIndex.get() + 1);
    const ImageRef png = codec::decodeFile(out / ("Checkout flow \u2013 " + number + ".png"));
    ASSERT_TRUE(png);
    const fs::path raster = out / "pdf-page";
    const std::string command = "pdftoppm -r 72 -png -f " + number + " -l " + number + " -singlefile '" +
                                (out / "Placement.pdf").string() + "' '" + raster.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const ImageRef pdf = codec::decodeFile(raster.string() + ".png");
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->pixelWidth(), png->pixelWidth());
    ASSERT_EQ(pdf->pixelHeight(), png->pixelHeight());
    fs::create_directories(testing::artifactsDir() / "export");
    fs::copy_file(out / ("Checkout flow \u2013 " + number + ".png"),
                  testing::artifactsDir() / "export" / "comment-placement-png.png", fs::copy_options::overwrite_existing);
    fs::copy_file(raster.string() + ".png", testing::artifactsDir() / "export" / "comment-placement-pdf.png",
                  fs::copy_options::overwrite_existing);
    const double pixelsPerPoint = double(png->pixelWidth()) / page.width;
    const Rect whole{0, 0, double(png->pixelWidth()), double(png->pixelHeight())};

    for (const Placed& p : placed) {
        SCOPED_TRACE(p.text);
        const auto shown = findCardOfColour(*screen, pageOnScreen, p.accent, 150 * screenPerPoint);
        ASSERT_TRUE(shown);
        const double areaLeft = (p.right - 50) / page.width, areaRight = p.right / page.width;
        const bool onRight = shown->left >= areaRight;
        EXPECT_TRUE(onRight || shown->right <= areaLeft);
        for (const auto& [name, image] : {std::pair{"PNG", png}, std::pair{"PDF", pdf}}) {
            SCOPED_TRACE(name);
            const auto card = findCardOfColour(*image, whole, p.accent, 150 * pixelsPerPoint);
            ASSERT_TRUE(card);
            // The same side, the edge facing the area as far from it, and level with the editor's.
            EXPECT_EQ(card->left >= areaRight, onRight);
            const double near = onRight ? card->left - shown->left : card->right - shown->right;
            EXPECT_LE(std::abs(near) * page.width, 3.0);
            EXPECT_LE(std::abs(card->midY() - shown->midY()) * page.height, 6.0);
        }
    }
}

}  // namespace
}  // namespace velra
