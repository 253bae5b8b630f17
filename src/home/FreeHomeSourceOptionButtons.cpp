/*
 * Builds the three source rows and keeps them in step with the home's state. The constructor wraps
 * each row's content in an effect bin with a click catcher above it, then watches the row's own
 * flag together with the permission state, and a change runs refreshRow for that row. A click on
 * the file button leads through chooseImageFile to importImage. While a choice is under way,
 * fileChooser_ holds the chooser and also marks that one is open.
 */
#include "home/FreeHomeSourceOptionButtons.h"

#include <giomm/file.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/window.h>

#include "home/HomeSourceOptionsModel.h"
#include "capture/FreeHomePermissionSetupInputBlocker.h"
#include "home/FreeHomeFigmaOptionRow.h"
#include "home/FreeHomeOptionRows.h"
#include "home/FreeHomeSourceOptionRow.h"
#include "home/FreeHomeWebsiteOptionRow.h"
#include "ui/BlurOffsetModifier.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"

namespace velra {

namespace {
Effect entranceEffect(bool shown) {
    return shown ? BlurOffsetModifier{0, 0, 1, 1}.effect() : BlurOffsetModifier{0.8, 8, 0, 0.985}.effect();
}
}  // namespace

FreeHomeSourceOptionButtons::FreeHomeSourceOptionButtons(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeSourceOptionButtons"), home_(home) {
    setNaturalSize(size());

    importImage = [&home](const std::filesystem::path& file) { home.importImage(file); };
    auto* face = Gtk::make_managed<FreeHomeSourceOptionRow>("file-picker-icon", "photo", fileButtonTitle);
    fileButton_ = ScaleOnlyBounceButtonStyle{0.985, UnitPoint::center(), 0.38, 0.72}.makeButton(
        *face, [this] { chooseImageFile(); });
    // The help button lies over the file button's trailing end, 15 in from it.
    auto* fileRow = Gtk::make_managed<FrameStack>();
    fileRow->setNaturalSize(Size{rowWidth, rowHeight});
    fileRow->add(*fileButton_.region);
    fileHelpButton_ = makeFreeHomeHelpButton(home, home.options().isShowingFileHelp, fileHelpText, 0.3, bindings_);
    // Added after the button, so it lies above it. In the 400 by 60 row its frame starts at x 355
    // and y 15.
    fileRow->add(*fileHelpButton_, [](Size s) { return Rect{s.width - 15 - 30, (s.height - 30) / 2, 30, 30}; });
    addRow(file, *fileRow, home.showFileOption);
    websiteRow_ = Gtk::make_managed<FreeHomeWebsiteOptionRow>(home);
    addRow(website, *websiteRow_, home.showURLOption);
    figmaRow_ = Gtk::make_managed<FreeHomeFigmaOptionRow>(home);
    addRow(figma, *figmaRow_, home.showFigmaOption);

    auto& tracker = home.systemScreenshotTracker;
    // Must come after the addRow calls, which set the shown pointers dereferenced here. The
    // captured references stay valid because rows_ is a fixed array member.
    for (auto& parts : rows_)
        bindings_.watch([this, &parts] { refreshRow(parts); }, *parts.shown, home.permissionSetupCompleted,
                        tracker.screenRecordingGranted, tracker.inputMonitoringGranted);
    signal_destroy().connect([this] {
        bindings_.disconnect();
        if (fileChooser_) fileChooser_->hide();
        fileChooser_.reset();
    });
}

FreeHomeSourceOptionButtons::~FreeHomeSourceOptionButtons() {
    if (fileChooser_) fileChooser_->hide();
}

void FreeHomeSourceOptionButtons::addRow(Row row, Gtk::Widget& content, Observable<bool>& shown) {
    auto& parts = rows_[row];
    parts.content = &content;
    parts.shown = &shown;
    parts.container = Gtk::make_managed<FrameStack>();
    parts.entrance = Gtk::make_managed<EffectBin>(content);
    parts.blocker = Gtk::make_managed<FreeHomePermissionSetupInputBlocker>(home_.capture(), shown);
    parts.container->add(*parts.entrance);
    parts.container->add(*parts.blocker);
    // Row 2 starts at y 2 * (60 + 10) = 140 and ends at 200, the height size() reports.
    add(*parts.container, [row](Size) { return Rect{0, static_cast<int>(row) * (rowHeight + spacing), rowWidth, rowHeight}; });
}

// The two conditions act apart: an entered row is visible but insensitive while the gate is
// closed, and its content takes clicks only when both hold.
void FreeHomeSourceOptionButtons::refreshRow(RowParts& parts) {
    const bool shown = parts.shown->get();
    const bool setUp = home_.capture().isPermissionGateOpen();
    followEffect(parts.entrance->model(), entranceEffect(shown));
    parts.content->set_sensitive(setUp);
    parts.entrance->set_can_target(shown && setUp);
}

void FreeHomeSourceOptionButtons::chooseImageFile() {
    // A second click while a chooser is open is ignored; creating another would drop the reference
    // that keeps the first one alive.
    if (fileChooser_) return;
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    fileChooser_ = Gtk::FileChooserNative::create(fileChooserTitle, Gtk::FileChooser::Action::OPEN,
                                                  fileChooserAcceptLabel, "Cancel");
    if (window) fileChooser_->set_transient_for(*window);
    fileChooser_->set_modal(true);
    fileChooser_->set_select_multiple(false);
    auto images = Gtk::FileFilter::create();
    images->set_name("Images");
    images->add_pixbuf_formats();
    fileChooser_->add_filter(images);
    fileChooser_->set_filter(images);
    fileChooser_->signal_response().connect([this](int response) {
        // The chooser goes first: what the file leads to may open another.
        auto chooser = std::move(fileChooser_);
        // Stays empty on cancel and for a file without a local path, and then nothing is imported.
        std::optional<std::filesystem::path> chosen;
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT))
            if (auto file = chooser->get_file(); file && !file->get_path().empty()) chosen = file->get_path();
        chooser->hide();
        // Read at the time of the choice, so a handler set after construction is used.
        // fileChooser_ is already empty here, and the local reference keeps the chooser alive
        // until the handler returns.
        if (chosen && importImage) importImage(*chosen);
    });
    fileChooser_->show();
}

}  // namespace velra
