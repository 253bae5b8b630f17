/*
 * Asks the user for an export path through a native chooser and reports the answer through a
 * completion callback. Both kinds of request first check whether a chooser is already open, then
 * build their own and hand it to a common routine that shows it and waits for the response. The
 * open chooser is the state they share, and it is cleared before the callback runs. The last
 * folder is read from the user defaults for each new chooser and written back after an accepted
 * choice.
 */
#include "export/ExportDestinationPicker.h"

#include <gtkmm/application.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/window.h>
#include <glibmm/main.h>

#include <memory>
#include <system_error>

#include "core/UserDefaults.h"

namespace velra {

namespace {

// The folder chosen last, when it still is one.
std::optional<std::filesystem::path> lastFolder() {
    const auto stored = UserDefaults::standard().stringValue(ExportDestinationPicker::kLastFolderKey);
    if (!stored || stored->empty()) return std::nullopt;
    std::error_code error;
    // The error_code overload returns false on a failed lookup instead of throwing, so an
    // unreadable path counts as no folder.
    if (!std::filesystem::is_directory(*stored, error)) return std::nullopt;
    return std::filesystem::path(*stored);
}

void rememberFolder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path; skipping it keeps the folder stored earlier.
    if (!folder.empty()) UserDefaults::standard().setString(ExportDestinationPicker::kLastFolderKey, folder.string());
}

// A non-modal Gtk::FileChooserNative: the editor goes on taking input while it is open. The
// chooser is kept alive by its own response handler until it answers.
class FileChooserDestinationPicker final : public ExportDestinationPicker {
public:
    void chooseSaveDestination(const SaveRequest& request, Completion completion) override {
        if (bringOpenChooserForward(completion)) return;
        auto chooser = Gtk::FileChooserNative::create("Export", Gtk::FileChooser::Action::SAVE, "Export", "Cancel");
        chooser->set_create_folders(true);
        chooser->set_current_name(request.proposedName);
        // Without a content type no filter is added.
        if (!request.mimeType.empty()) {
            auto filter = Gtk::FileFilter::create();
            filter->add_mime_type(request.mimeType);
            filter->set_name(request.filterName.empty() ? request.mimeType : request.filterName);
            chooser->add_filter(filter);
            chooser->set_filter(filter);
        }
        if (auto folder = lastFolder()) chooser->set_current_folder(Gio::File::create_for_path(folder->string()));
        run(chooser, std::move(completion), false);
    }

    void chooseFolder(const FolderRequest& request, Completion completion) override {
        if (bringOpenChooserForward(completion)) return;
        auto chooser = Gtk::FileChooserNative::create(request.message, Gtk::FileChooser::Action::SELECT_FOLDER,
                                                      request.acceptLabel, "Cancel");
        chooser->set_create_folders(true);
        chooser->set_select_multiple(false);
        // Opens in the folder the last export went to: accepting at once chooses it again.
        if (auto folder = lastFolder()) chooser->set_current_folder(Gio::File::create_for_path(folder->string()));
        run(chooser, std::move(completion), true);
    }

private:
    bool bringOpenChooserForward(Completion& completion) {
        // The completion is taken by reference and left untouched here, so the caller can still
        // move it into run().
        if (!open_) return false;
        open_->show();
        if (completion) completion(std::nullopt);
        return true;
    }

    void run(const Glib::RefPtr<Gtk::FileChooserNative>& chooser, Completion completion, bool choosesFolder) {
        open_ = chooser;
        chooser->set_modal(false);
        if (auto app = Gtk::Application::get_default()) {
            if (auto* gtkApp = dynamic_cast<Gtk::Application*>(app.get()); gtkApp && gtkApp->get_active_window())
                chooser->set_transient_for(*gtkApp->get_active_window());
        }
        auto held = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
        // The handler captures `this`, so the picker must outlive an open chooser; shared()
        // ensures it with a static instance.
        chooser->signal_response().connect([this, held, choosesFolder, completion = std::move(completion)](int response) {
            std::optional<std::filesystem::path> chosen;
            if (response == int(Gtk::ResponseType::ACCEPT))
                if (auto file = (*held)->get_file(); file && !file->get_path().empty()) chosen = file->get_path();
            // Accepting /out/page.png as a save stores /out; accepting /out as a folder stores
            // /out itself, where its parent would be /.
            if (chosen) rememberFolder(choosesFolder ? *chosen : chosen->parent_path());
            if (open_ == *held) open_.reset();
            (*held)->hide();
            // Released after this handler, which the chooser itself holds, has returned.
            Glib::signal_idle().connect_once([keep = *held] {});
            // The chooser owns this handler and the handler owns `held`, a cycle that would keep
            // the chooser alive forever unless emptied here.
            held->reset();
            // Called last, with open_ already cleared, so the completion may itself request
            // another chooser.
            if (completion) completion(std::move(chosen));
        });
        chooser->show();
    }

    Glib::RefPtr<Gtk::FileChooserNative> open_;
};

// Not owned: whoever sets it keeps it alive while it is in place.
ExportDestinationPicker* replacement = nullptr;

}  // namespace

ExportDestinationPicker& ExportDestinationPicker::shared() {
    static FileChooserDestinationPicker desktop;
    return replacement ? *replacement : desktop;
}

// References obtained from shared() earlier still point to the previous picker.
void ExportDestinationPicker::setShared(ExportDestinationPicker* picker) { replacement = picker; }

}  // namespace velra
