// The export panel from launch, as a user meets it: three annotated pages (strokes, and comments
// on two), the toolbar's Export
// button, the preview strip moved, the kind, scope and format switched, and the panel closed by a
// click beside it. Pictures of both kinds go to test-artifacts/export/.
#include "viewer/ViewerRoad.h"

#include <set>

#include "export/ExportDestinationPicker.h"
#include "support/TestEnvironment.h"
#include "export/VelraExportPanel.h"
#include "platform/X11Window.h"
#include "ui/Tooltips.h"
#include "ui/VelraLetterSweepText.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

Gtk::Widget* findNamed(Gtk::Widget& root, const std::string& name) {
    if (root.get_name().raw() == name) return &root;
    for (Gtk::Widget* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (Gtk::Widget* found = findNamed(*c, name)) return found;
    return nullptr;
}

// Whether a row value (swept in letter by letter) reads `text` now.
bool showsValue(Gtk::Widget& root, const std::string& text) {
    if (auto* sweep = dynamic_cast<VelraLetterSweepText*>(&root); sweep && sweep->model().text() == text) return true;
    for (Gtk::Widget* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (showsValue(*c, text)) return true;
    return false;
}

template <class T>
T* findOfType(Gtk::Widget& root) {
    if (auto* t = dynamic_cast<T*>(&root)) return t;
    for (Gtk::Widget* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (T* found = findOfType<T>(*c)) return found;
    return nullptr;
}

// The small unmanaged windows on the screen now (GTK's tooltips are such popups), in root pixels.
std::vector<Rect> smallPopupsOnScreen(Display* display) {
    std::vector<Rect> found;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || !a.override_redirect)
            continue;
        if (a.width > 8 && a.width < 700 && a.height > 8 && a.height < 120)
            found.push_back({double(a.x), double(a.y), double(a.width), double(a.height)});
    }
    if (children) XFree(children);
    return found;
}

class ExportPanelDisplay : public testing::ViewerRoadTest {
protected:
    // A marker stroke across page `index` as the canvas reports a drag on it.
    void annotate(std::size_t index, double y) {
        const VelraQuickViewerItem item = view->editor().editorItems[index];
        const Size size = view->editor().fittedPageSize(item, view->editor().canvasSize.get());
        view->editor().selectedEditorTool = VelraEditorTool::marker;
        VelraCanvasDragValue drag{{size.width * 0.15, size.height * y}, {size.width * 0.15, size.height * y}};
        view->editor().handleCanvasDrag(drag, item, size);
        drag.location = {size.width * 0.85, size.height * (y + 0.1)};
        view->editor().handleCanvasDrag(drag, item, size);
        view->editor().endCanvasDrag(drag, item);
        // And a comment beside it, its card drawn on the previews and the exported pages.
        view->editor().selectedEditorTool = VelraEditorTool::comment;
        VelraCanvasDragValue area{{size.width * 0.5, size.height * 0.55}, {size.width * 0.5, size.height * 0.55}};
        view->editor().handleCanvasDrag(area, item, size);
        area.location = {size.width * 0.62, size.height * 0.7};
        view->editor().handleCanvasDrag(area, item, size);
        view->editor().endCanvasDrag(area, item);
        if (!view->editor().editorComments.empty() && view->editor().editorComments.back().itemID == item.id)
            view->editor().commentTextBinding(view->editor().editorComments.back().id, size).set("Spacing under the header");
        view->editor().selectedEditorCommentID = std::nullopt;  // as a click beside it leaves it
        view->editor().focusedEditorCommentID = std::nullopt;
        view->editor().selectedEditorTool = VelraEditorTool::marker;
    }
    void click(const std::string& name) {
        Gtk::Widget* w = findNamed(*viewerBody, name);
        ASSERT_TRUE(w) << name;
        clickAt(*viewerWindow, centreOf(*viewerWindow, *w));
        runLoopFor(0.15);
    }
    bool panelSettled() {
        auto& bin = viewerBody->layer(VelraQuickViewerBody::Layer::exportPanel);
        return !static_cast<EffectBin&>(bin).model().isAnimating();
    }
    void openEditorWithThreeAnnotatedPages() {
        storeSession();
        openViewerFromDetail();
        enterEditorAndSettle();
        // One stroke drawn by hand on the page on show, one through the canvas's drag on each other page.
        x11::raiseAndFocus(*viewerWindow);
        runLoopFor(0.3);
        testing::XInput input(x11::displayOf(*viewerWindow));
        input.keyChord({XK_s});
        runLoopFor(0.15);
        const Point from = onSelectedPage(0.2, 0.3), to = onSelectedPage(0.8, 0.4);
        strokeAcross(input, from, to);
        ASSERT_EQ(view->editor().editorStrokes.size(), 1u);
        for (std::size_t i = 0; i < 3; ++i)
            if (int(i) != view->editor().selectedIndex.get()) annotate(i, 0.2 + 0.2 * double(i));
        ASSERT_EQ(view->editor().editorStrokes.size(), 3u);
        ASSERT_EQ(view->editor().editorComments.size(), 2u);
        // The window is put back where the whole of it shows: the export button sits in its corner.
        x11::moveTo(*viewerWindow, {20, 20});
        ASSERT_TRUE(runLoopUntil([&] { return x11::frameOf(*viewerWindow)->x == 20; }, 5));
        runLoopFor(0.3);
    }
};

TEST_F(ExportPanelDisplay, OpenMoveSwitchAndClose) {
    openEditorWithThreeAnnotatedPages();
    auto& v = *view;
    const int selected = v.editor().selectedIndex.get();

    auto* button = findOfType<VelraExportButton>(viewerBody->layer(VelraQuickViewerBody::Layer::exportButton));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->button().get_tooltip_text(), "Export screenshots with editor annotations");
    testing::pictureOfWindow(*viewerWindow, "export", "panel-0-editor", 0.1);
    std::string changes;
    v.editorExport().isEditorExportChoiceVisible.observe([&](bool b) { changes += b ? "1" : "0"; });
    clickAt(*viewerWindow, centreOf(*viewerWindow, *button));
    {
        const Point c = centreOf(*viewerWindow, *button);
        const Rect l = viewerBody->frameOf(VelraQuickViewerBody::Layer::exportButton);
        const Rect f = *x11::frameOf(*viewerWindow);
        ASSERT_TRUE(runLoopUntil([&] { return v.editorExport().isEditorExportChoiceVisible.get(); }, 5))
            << c.x << "," << c.y << " layer " << l.x << "," << l.y << " " << l.width << "x" << l.height << " window "
            << f.x << "," << f.y << " " << f.width << "x" << f.height << " button " << button->get_width() << "x"
            << button->get_height() << " shown " << viewerBody->isShown(VelraQuickViewerBody::Layer::exportButton) << " changes " << changes << " visible " << x11::visibleFrameFor(*viewerWindow).value_or(Rect{}).width << "x"
            << x11::visibleFrameFor(*viewerWindow).value_or(Rect{}).height << " base "
            << VelraQuickViewerWindowCoordinator::shared().viewerBaseFrame().x << " scale " << x11::scaleOf(*viewerWindow);
    }
    EXPECT_EQ(v.editorExport().editorExportKind.get(), VelraEditorExportKind::separateImages);
    EXPECT_EQ(v.editorExport().editorExportScope.get(), VelraEditorExportScope::all);
    EXPECT_EQ(v.editor().editorExportPreviewIndex.get(), selected);
    EXPECT_EQ(viewerBody->zIndex(VelraQuickViewerBody::Layer::exportButton), 90);
    EXPECT_TRUE(testing::findLabel(*viewerBody, "Cancel"));
    EXPECT_TRUE(showsValue(*viewerBody, "3 Selected"));
    // The annotated previews replace the plain pictures once built.
    ASSERT_TRUE(runLoopUntil([&] { return v.editorExport().editorExportPreviewCache.get().size() == 3 && panelSettled(); }, 10));
    runLoopFor(0.4);
    testing::pictureOfWindow(*viewerWindow, "export", "panel-1-single", 0.2);

    // The strip: down (or up from the last page) moves the preview index.
    const bool down = selected < 2;
    click(down ? "export-strip-down" : "export-strip-up");
    EXPECT_EQ(v.editor().editorExportPreviewIndex.get(), selected + (down ? 1 : -1));
    runLoopFor(0.7);
    EXPECT_TRUE(testing::findLabel(*viewerBody, "Screenshot " + std::to_string(v.editor().editorExportPreviewIndex.get() + 1)));

    // Format PNG → JPEG, scope All → Current.
    click("Format-right");
    EXPECT_EQ(v.editorExport().editorExportImageFormat.get(), VelraEditorExportImageFormat::jpeg);
    click("Format-right");  // now disabled: nothing changes
    EXPECT_EQ(v.editorExport().editorExportImageFormat.get(), VelraEditorExportImageFormat::jpeg);
    click("Screenshots-left");
    EXPECT_EQ(v.editorExport().editorExportScope.get(), VelraEditorExportScope::current);
    runLoopFor(1.2);  // the value sweeps in letter by letter
    EXPECT_TRUE(showsValue(*viewerBody, "Current"));
    testing::pictureOfWindow(*viewerWindow, "export", "panel-2-single-jpeg-current", 0.1);

    // The PDF kind brings the scope back to all pages.
    click("export-kind-pdf");
    EXPECT_EQ(v.editorExport().editorExportKind.get(), VelraEditorExportKind::groupedPDF);
    EXPECT_EQ(v.editorExport().editorExportScope.get(), VelraEditorExportScope::all);
    ASSERT_TRUE(runLoopUntil([&] { return panelSettled(); }, 5));
    runLoopFor(0.6);
    EXPECT_TRUE(showsValue(*viewerBody, "PDF"));
    testing::pictureOfWindow(*viewerWindow, "export", "panel-3-pdf", 0.1);

    // The wheel over the PDF column moves it past its end (the column is shorter than the panel),
    // shows the top blur and fade under the selector, and the column springs back once it rests.
    auto* scroller = findNamed(*viewerBody, "export-pdf-scroller");
    Gtk::Widget* row = findNamed(*viewerBody, "Screenshots-left");
    ASSERT_TRUE(scroller && row);
    const double restingY = centreOf(*viewerWindow, *row).y;
    testing::XInput wheel(x11::displayOf(*viewerWindow));
    const Point over = centreOf(*viewerWindow, *scroller);
    wheel.moveTo(int(over.x), int(over.y));
    runLoopFor(0.1);
    double movedY = restingY;
    ASSERT_TRUE(runLoopUntil(
        [&] {
            wheel.click(1, 5);  // down: the column is pushed up past its bottom
            runLoopFor(0.03);
            movedY = centreOf(*viewerWindow, *row).y;
            return movedY < restingY - 20 && v.editorExport().isEditorExportPDFScrolled.get();
        },
        10))
        << "row at " << movedY << ", resting at " << restingY;
    ASSERT_TRUE(runLoopUntil(
        [&] {
            wheel.click(1, 5);
            const ImageRef picture = testing::pictureOfWindow(*viewerWindow, "export", "panel-4-pdf-scrolled", 0.05);
            return picture && v.editorExport().isEditorExportPDFScrolled.get();
        },
        10));
    ASSERT_TRUE(runLoopUntil([&] { return !v.editorExport().isEditorExportPDFScrolled.get(); }, 5));
    ASSERT_TRUE(runLoopUntil([&] { return std::abs(centreOf(*viewerWindow, *row).y - restingY) < 0.5; }, 5));

    // A click beside the panel closes it; the kind goes 0.52 s later.
    const Rect f = *x11::frameOf(*viewerWindow);
    clickAt(*viewerWindow, {f.x + 80, f.y + f.height / 2});
    ASSERT_TRUE(runLoopUntil([&] { return !v.editorExport().isEditorExportChoiceVisible.get(); }, 5));
    ASSERT_TRUE(runLoopUntil([&] { return !v.editorExport().editorExportKind.get(); }, 5));
    EXPECT_TRUE(v.editorExport().editorExportPreviewCache.get().empty());
    EXPECT_EQ(viewerBody->zIndex(VelraQuickViewerBody::Layer::exportButton), 60);
}


// Answers the choosers as a user would have.
struct AnsweringPicker : ExportDestinationPicker {
    std::vector<SaveRequest> saves;
    std::vector<FolderRequest> folders;
    std::optional<std::filesystem::path> answer;
    void chooseSaveDestination(const SaveRequest& request, Completion completion) override {
        saves.push_back(request);
        completion(answer);
    }
    void chooseFolder(const FolderRequest& request, Completion completion) override {
        folders.push_back(request);
        completion(answer);
    }
};

TEST_F(ExportPanelDisplay, ExportsPNGsAJPEGAndAPDFAndAPDFUnderWayAtQuitEnds) {
    openEditorWithThreeAnnotatedPages();
    auto& v = *view;
    AnsweringPicker picker;
    v.seams.exportDestinationPicker = &picker;
    const auto out = testing::testHome() / "Exports";
    std::filesystem::create_directories(out);
    auto openPanel = [&] {
        auto* button = findOfType<VelraExportButton>(viewerBody->layer(VelraQuickViewerBody::Layer::exportButton));
        ASSERT_TRUE(button);
        clickAt(*viewerWindow, centreOf(*viewerWindow, *button));
        ASSERT_TRUE(runLoopUntil([&] { return v.editorExport().isEditorExportChoiceVisible.get() && panelSettled(); }, 5));
        runLoopFor(0.3);
    };
    auto finished = [&] { return runLoopUntil([&] { return !v.editorExport().isEditorExportWorking.get() && v.editorExportNotice.get(); }, 30); };

    // All three pages as PNGs into a folder.
    openPanel();
    picker.answer = out;
    click("export-action");
    ASSERT_TRUE(finished());
    ASSERT_EQ(picker.folders.size(), 1u);
    EXPECT_EQ(v.editorExportNotice.get()->message, "3 images exported");
    runLoopFor(0.4);
    testing::pictureOfWindow(*viewerWindow, "export", "notice-success", 0.05);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Checkout flow \u2013 1.png", "Checkout flow \u2013 2.png",
                                            "Checkout flow \u2013 3.png"}));
    const ImageRef first = codec::decodeFile(out / "Checkout flow \u2013 1.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelWidth(), 1440);
    EXPECT_EQ(first->pixelHeight(), 900);
    EXPECT_FALSE(v.editorExport().isEditorExportChoiceVisible.get());  // closed on success

    // One page as JPEG.
    ASSERT_TRUE(runLoopUntil([&] { return !v.editorExport().editorExportKind.get(); }, 5));
    openPanel();
    click("Format-right");
    click("Screenshots-left");
    picker.answer = out / "One.jpg";
    click("export-action");
    ASSERT_TRUE(finished());
    ASSERT_EQ(picker.saves.size(), 1u);
    EXPECT_EQ(picker.saves[0].mimeType, "image/jpeg");
    EXPECT_EQ(picker.saves[0].proposedName,
              "Checkout flow \u2013 " + std::to_string(v.editor().editorExportPreviewIndex.get() + 1) + ".jpg");
    EXPECT_EQ(v.editorExportNotice.get()->message, "Image exported");
    ASSERT_TRUE(codec::decodeFile(out / "One.jpg"));

    // One PDF of all pages; then the same into a folder that is gone: the failure notice.
    ASSERT_TRUE(runLoopUntil([&] { return !v.editorExport().editorExportKind.get(); }, 5));
    openPanel();
    click("export-kind-pdf");
    picker.answer = out / "Checkout.pdf";
    v.editorExportNotice = std::nullopt;
    click("export-action");
    ASSERT_TRUE(finished());
    EXPECT_EQ(picker.saves.back().proposedName, "Checkout flow.pdf");
    EXPECT_EQ(v.editorExportNotice.get()->message, "PDF exported");
    EXPECT_TRUE(std::filesystem::file_size(out / "Checkout.pdf") > 0);

    ASSERT_TRUE(runLoopUntil([&] { return !v.editorExport().editorExportKind.get(); }, 5));
    openPanel();
    click("export-kind-pdf");
    picker.answer = out / "gone" / "Checkout.pdf";
    v.editorExportNotice = std::nullopt;
    click("export-action");
    ASSERT_TRUE(finished());
    EXPECT_EQ(v.editorExportNotice.get()->message, "Velra couldn\u2019t save the PDF. No such file or directory.");
    EXPECT_FALSE(v.editorExportNotice.get()->isSuccess);
    EXPECT_TRUE(v.editorExport().isEditorExportChoiceVisible.get());  // kept open to try again
    runLoopFor(0.4);
    testing::pictureOfWindow(*viewerWindow, "export", "notice-failure", 0.05);

    // A PDF export under way when the application terminates (a signal, the session's end) ends
    // before the process does: the file complete, nothing else beside it.
    ASSERT_TRUE(runLoopUntil([&] { return !v.editorExport().isEditorExportWorking.get(); }, 5));
    click("export-kind-pdf");
    picker.answer = out / "At quit.pdf";
    // Terminated the moment the export starts: a fast export may otherwise end before the check.
    {
        Gtk::Widget* action = findNamed(*viewerBody, "export-action");
        ASSERT_TRUE(action);
        clickAt(*viewerWindow, centreOf(*viewerWindow, *action));
    }
    ASSERT_TRUE(runLoopUntil([&] { return v.editorExport().isEditorExportWorking.get(); }, 5));
    delegate->applicationWillTerminate();
    EXPECT_EQ((std::system(("qpdf --check '" + (out / "At quit.pdf").string() + "' >/dev/null 2>&1").c_str())), 0);
    for (const auto& e : std::filesystem::directory_iterator(out))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(ExportPanelDisplay, TheRealSaveDialogProposesTheNameAndEscapeChangesNothing) {
    openEditorWithThreeAnnotatedPages();
    auto& v = *view;
    auto* button = findOfType<VelraExportButton>(viewerBody->layer(VelraQuickViewerBody::Layer::exportButton));
    ASSERT_TRUE(button);
    clickAt(*viewerWindow, centreOf(*viewerWindow, *button));
    ASSERT_TRUE(runLoopUntil([&] { return v.editorExport().isEditorExportChoiceVisible.get() && panelSettled(); }, 5));
    runLoopFor(0.3);
    click("Screenshots-left");
    const auto before = Gtk::Window::list_toplevels().size();
    click("export-action");
    Gtk::FileChooser* chooser = nullptr;
    ASSERT_TRUE(runLoopUntil(
        [&] {
            for (auto* w : Gtk::Window::list_toplevels())
                if (auto* c = dynamic_cast<Gtk::FileChooser*>(w); c && w->get_visible()) chooser = c;
            return chooser != nullptr;
        },
        10));
    EXPECT_GT(Gtk::Window::list_toplevels().size(), before);
    EXPECT_EQ(chooser->get_current_name().raw(),
              "Checkout flow \u2013 " + std::to_string(v.editor().editorExportPreviewIndex.get() + 1) + ".png");
    auto* dialog = dynamic_cast<Gtk::Window*>(chooser);
    x11::raiseAndFocus(*dialog);
    runLoopFor(0.4);
    testing::XInput input(x11::displayOf(*dialog));
    input.keyChord({XK_Escape});
    ASSERT_TRUE(runLoopUntil([&] { return !dialog->get_visible(); }, 10));
    runLoopFor(0.3);
    EXPECT_FALSE(v.editorExport().isEditorExportWorking.get());
    EXPECT_FALSE(v.editorExportNotice.get());
    EXPECT_TRUE(v.editorExport().isEditorExportChoiceVisible.get());
}

// The desktop's save dialog of one page: the panel opens on the page the user selected last; the
// format switched to JPEG while the dialog is open changes neither the proposed ".png" nor the PNG
// bytes written; Export waits for the open dialog (no second one); the next dialog opens in the
// folder the last export went to, as the user defaults keep it. The Export tooltip gives way to
// the open panel.
TEST_F(ExportPanelDisplay, TheSaveDialogKeepsItsFormatIsOneAtATimeAndReopensInTheLastFolder) {
    openEditorWithThreeAnnotatedPages();
    auto& v = *view;
    const auto out = testing::testHome() / "Chosen exports";
    std::filesystem::create_directories(out);
    UserDefaults::standard().remove(ExportDestinationPicker::kLastFolderKey);

    // The last page annotated is the selected one, though another is in view. The move tool and a
    // click on the page in view select that one: the panel opens on the page selected last.
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.2);
    testing::XInput keys(x11::displayOf(*viewerWindow));
    keys.keyChord({XK_m});
    runLoopFor(0.15);
    const int first = v.editor().selectedIndex.get();
    {
        const Rect f = *x11::frameOf(*viewerWindow);
        clickAt(*viewerWindow, {f.x + viewerBody->get_width() / 2.0, f.y + viewerBody->get_height() / 2.0});
    }
    ASSERT_TRUE(runLoopUntil([&] { return v.editor().selectedIndex.get() != first; }, 5));
    const int other = v.editor().selectedIndex.get();

    auto* button = findOfType<VelraExportButton>(viewerBody->layer(VelraQuickViewerBody::Layer::exportButton));
    ASSERT_TRUE(button);
    EXPECT_FALSE(isTooltipHeld(button->button()));
    // The window in the screen's bottom right corner: the button's tooltip, shown by a resting
    // pointer, stays on the screen.
    Display* display = x11::displayOf(*viewerWindow);
    const double screenWidth = DisplayWidth(display, DefaultScreen(display));
    const double screenHeight = DisplayHeight(display, DefaultScreen(display));
    {
        const Rect f = *x11::frameOf(*viewerWindow);
        x11::moveTo(*viewerWindow, {screenWidth - f.width, screenHeight - f.height});
        ASSERT_TRUE(runLoopUntil([&] { return x11::frameOf(*viewerWindow)->maxY() == screenHeight; }, 5));
        runLoopFor(0.3);
        testing::XInput hover(display);
        // A short tooltip first ("Undo"), then the long one: each placed for its own size.
        Gtk::Widget* undo = nullptr;
        std::function<void(Gtk::Widget&)> findUndo = [&](Gtk::Widget& w) {
            if (!undo && w.get_tooltip_text().raw() == "Undo" && w.get_mapped()) undo = &w;
            for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) findUndo(*c);
        };
        findUndo(*viewerBody);
        ASSERT_TRUE(undo);
        const Point u = centreOf(*viewerWindow, *undo);
        hover.moveTo(int(u.x) - 2, int(u.y));
        runLoopFor(0.1);
        hover.moveTo(int(u.x), int(u.y));
        ASSERT_TRUE(runLoopUntil([&] { return !smallPopupsOnScreen(display).empty(); }, 5));
        runLoopFor(0.3);
        const Point c = centreOf(*viewerWindow, *button);
        hover.moveTo(int(c.x) - 3, int(c.y));
        runLoopFor(0.1);
        hover.moveTo(int(c.x), int(c.y));
        std::vector<Rect> tips;
        ASSERT_TRUE(runLoopUntil([&] { return !(tips = smallPopupsOnScreen(display)).empty(); }, 5));
        runLoopFor(0.3);
        tips = smallPopupsOnScreen(display);
        testing::savedScreenPicture(int(screenWidth) - 700, int(screenHeight) - 300, 700, 300, "export",
                                    "export-tooltip-at-screen-edge");
        for (const Rect& t : tips) {
            EXPECT_GE(t.x, 0);
            EXPECT_LE(t.maxX(), screenWidth) << t.x << "," << t.y << " " << t.width << "x" << t.height;
            EXPECT_LE(t.maxY(), screenHeight);
        }
    }
    clickAt(*viewerWindow, centreOf(*viewerWindow, *button));
    ASSERT_TRUE(runLoopUntil([&] { return v.editorExport().isEditorExportChoiceVisible.get() && panelSettled(); }, 5));
    EXPECT_EQ(v.editor().editorExportPreviewIndex.get(), other);
    // The open panel holds the tooltip: none stands over it while the pointer rests on the button.
    EXPECT_TRUE(isTooltipHeld(button->button()));
    runLoopFor(1.2);
    EXPECT_TRUE(smallPopupsOnScreen(display).empty());
    testing::pictureOfWindow(*viewerWindow, "export", "export-panel-open-no-tooltip", 0.1);
    click("Screenshots-left");
    ASSERT_EQ(v.editorExport().editorExportScope.get(), VelraEditorExportScope::current);
    ASSERT_EQ(v.editorExport().editorExportImageFormat.get(), VelraEditorExportImageFormat::png);

    auto openChoosers = [] {
        std::vector<Gtk::FileChooser*> found;
        for (auto* w : Gtk::Window::list_toplevels())
            if (auto* c = dynamic_cast<Gtk::FileChooser*>(w); c && w->get_visible()) found.push_back(c);
        return found;
    };
    click("export-action");
    ASSERT_TRUE(runLoopUntil([&] { return openChoosers().size() == 1; }, 10));
    Gtk::FileChooser* chooser = openChoosers()[0];
    const std::string proposed = "Checkout flow \u2013 " + std::to_string(other + 1) + ".png";
    EXPECT_EQ(chooser->get_current_name().raw(), proposed);

    // Back in the editor with the dialog open: JPEG, and Export again.
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    click("Format-right");
    ASSERT_TRUE(runLoopUntil([&] { return v.editorExport().editorExportImageFormat.get() == VelraEditorExportImageFormat::jpeg; }, 5));
    Gtk::Widget* action = findNamed(*viewerBody, "export-action");
    ASSERT_TRUE(action);
    EXPECT_FALSE(action->get_sensitive());
    click("export-action");
    runLoopFor(0.8);
    EXPECT_EQ(openChoosers().size(), 1u);

    // The dialog, in the folder of the test's choosing, confirmed with Return.
    auto* dialog = dynamic_cast<Gtk::Window*>(chooser);
    chooser->set_current_folder(Gio::File::create_for_path(out.string()));
    x11::raiseAndFocus(*dialog);
    runLoopFor(0.5);
    testing::XInput input(x11::displayOf(*dialog));
    input.keyChord({XK_Return});
    ASSERT_TRUE(runLoopUntil([&] { return !dialog->get_visible(); }, 10));
    ASSERT_TRUE(runLoopUntil([&] { return !v.editorExport().isEditorExportWorking.get() && v.editorExportNotice.get(); }, 20));
    EXPECT_EQ(v.editorExportNotice.get()->message, "Image exported");
    const auto written = out / proposed;
    ASSERT_TRUE(std::filesystem::exists(written));
    {
        std::FILE* file = std::fopen(written.c_str(), "rb");
        ASSERT_TRUE(file);
        unsigned char head[4] = {};
        EXPECT_EQ(std::fread(head, 1, 4, file), 4u);
        std::fclose(file);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(head + 1), 3), "PNG");
    }
    EXPECT_EQ(UserDefaults::standard().stringValue(ExportDestinationPicker::kLastFolderKey), out.string());

    // The next export's dialog opens where this one went.
    auto* panel = findOfType<VelraExportPanel>(viewerBody->layer(VelraQuickViewerBody::Layer::exportPanel));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(runLoopUntil([&] { return !v.editorExport().isEditorExportChoiceVisible.get() && !panel->get_mapped(); }, 5));
    EXPECT_FALSE(isTooltipHeld(button->button()));
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.2);
    clickAt(*viewerWindow, centreOf(*viewerWindow, *button));
    ASSERT_TRUE(runLoopUntil([&] { return v.editorExport().isEditorExportChoiceVisible.get() && panelSettled(); }, 5));
    runLoopFor(0.3);
    click("Screenshots-left");
    click("export-action");
    ASSERT_TRUE(runLoopUntil([&] { return openChoosers().size() == 1; }, 10));
    chooser = openChoosers()[0];
    // The chooser reads the folder before it shows it.
    Glib::RefPtr<Gio::File> folder;
    ASSERT_TRUE(runLoopUntil([&] { return (folder = chooser->get_current_folder()) != nullptr; }, 5));
    EXPECT_EQ(folder->get_path(), out.string());
    EXPECT_EQ(chooser->get_current_name().raw(), "Checkout flow \u2013 " + std::to_string(other + 1) + ".jpg");
    dialog = dynamic_cast<Gtk::Window*>(chooser);
    x11::raiseAndFocus(*dialog);
    runLoopFor(0.4);
    testing::XInput escape(x11::displayOf(*dialog));
    escape.keyChord({XK_Escape});
    ASSERT_TRUE(runLoopUntil([&] { return !dialog->get_visible(); }, 10));
    runLoopFor(0.2);
    EXPECT_FALSE(v.editorExport().isChoosingExportDestination.get());
    EXPECT_TRUE(findNamed(*viewerBody, "export-action")->get_sensitive());
}

}  // namespace
}  // namespace velra
