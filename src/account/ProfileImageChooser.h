#pragma once
// The desktop's side of choosing a profile image: the modal file chooser ("Choose a square profile
// image", "Choose", images only) and the modal alerts of the import, over the window of `anchor`.
// Installs itself in the home's profileImageCalls for as long as it lives.

#include <gtkmm/filechoosernative.h>
#include <gtkmm/messagedialog.h>

#include <memory>

#include "home/FreeHomeView.h"

namespace velra {

class ProfileImageChooser {
public:
    static constexpr const char* title = "Choose a square profile image";
    static constexpr const char* acceptLabel = "Choose";

    ProfileImageChooser(FreeHomeView& home, Gtk::Widget& anchor);
    ~ProfileImageChooser();

    Gtk::FileChooserNative* chooser() const { return chooser_.get(); }
    Gtk::MessageDialog* alert() const { return alert_.get(); }

private:
    void choose(std::function<void(std::optional<std::filesystem::path>)> done);
    void showAlert(const FreeHomeView::ProfileAlert& alert);

    FreeHomeView& home_;
    Gtk::Widget& anchor_;
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
    std::unique_ptr<Gtk::MessageDialog> alert_;
    bool installedChooser_ = false, installedAlert_ = false;
};

}  // namespace velra
