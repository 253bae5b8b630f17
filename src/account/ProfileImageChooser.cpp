/*
 * Answers the profile model's requests for a file and for an alert with GTK dialogs. The model
 * passes choose a callback, and the dialog's response reaches it as a path or as nothing. An open
 * chooser is held in chooser_ until it is answered, while an alert stays in alert_ until the next
 * one replaces it.
 */
#include "account/ProfileImageChooser.h"

#include <gtkmm/filefilter.h>

namespace velra {

ProfileImageChooser::ProfileImageChooser(ProfileModel& profile, Gtk::Widget& anchor) : profile_(profile), anchor_(anchor) {
    installedChooser_ = !profile_.profileImageCalls.chooseFile;
    // The installed functions capture this, so the destructor has to take them out; the profile
    // must outlive this object.
    if (installedChooser_) profile_.profileImageCalls.chooseFile = [this](auto done) { choose(std::move(done)); };
    installedAlert_ = !profile_.profileImageCalls.showAlert;
    if (installedAlert_)
        profile_.profileImageCalls.showAlert = [this](const ProfileModel::ProfileAlert& a) { showAlert(a); };
}

ProfileImageChooser::~ProfileImageChooser() {
    // Only our own calls go; a test's stay.
    if (installedChooser_) profile_.profileImageCalls.chooseFile = nullptr;
    if (installedAlert_) profile_.profileImageCalls.showAlert = nullptr;
    if (chooser_) chooser_->hide();
    if (alert_) alert_->hide();
}

void ProfileImageChooser::choose(std::function<void(std::optional<std::filesystem::path>)> done) {
    // One chooser at a time: a request made while one is open is dropped, and its callback is not
    // called.
    if (chooser_) return;
    auto* window = dynamic_cast<Gtk::Window*>(anchor_.get_root());
    chooser_ = Gtk::FileChooserNative::create(title, Gtk::FileChooser::Action::OPEN, acceptLabel, "Cancel");
    if (window) chooser_->set_transient_for(*window);
    chooser_->set_modal(true);
    chooser_->set_select_multiple(false);
    auto images = Gtk::FileFilter::create();
    images->set_name("Images");
    images->add_pixbuf_formats();
    chooser_->add_filter(images);
    chooser_->set_filter(images);
    chooser_->signal_response().connect([this, done = std::move(done)](int response) {
        // Emptying chooser_ first lets the callback ask for another file at once. The local
        // reference keeps the dialog alive until this handler ends.
        auto chooser = std::move(chooser_);
        std::optional<std::filesystem::path> chosen;
        // Cancelling gives nothing, and so does a file without a local path, such as one on a
        // remote location.
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT))
            if (auto file = chooser->get_file(); file && !file->get_path().empty()) chosen = file->get_path();
        chooser->hide();
        done(chosen);
    });
    chooser_->show();
}

void ProfileImageChooser::showAlert(const ProfileModel::ProfileAlert& a) {
    auto* window = dynamic_cast<Gtk::Window*>(anchor_.get_root());
    if (!window) return;
    if (alert_) alert_->hide();
    const auto type = a.style == ProfileModel::ProfileAlert::Style::warning ? Gtk::MessageType::WARNING
                                                                             : Gtk::MessageType::INFO;
    alert_ = std::make_unique<Gtk::MessageDialog>(*window, a.message, false, type, Gtk::ButtonsType::OK, true);
    alert_->set_secondary_text(a.informativeText);
    alert_->signal_response().connect([this](int) {
        // Only hidden here, because destroying a dialog inside its own response handler would pull
        // it away during the emission.
        if (alert_) alert_->hide();
    });
    alert_->show();
}

}  // namespace velra
