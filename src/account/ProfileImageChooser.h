#pragma once
// The desktop's side of choosing a profile image: the modal file chooser ("Choose a square profile
// image", "Choose", images only) and the modal alerts of the import, over the window of `anchor`.
// Installs itself in the profile's profileImageCalls for as long as it lives.

#include <gtkmm/filechoosernative.h>
#include <gtkmm/messagedialog.h>

#include <memory>

#include <filesystem>
#include <functional>
#include <optional>

#include "account/ProfileModel.h"

namespace velra {

class ProfileImageChooser {
public:
    static constexpr const char* title = "Choose a square profile image";
    static constexpr const char* acceptLabel = "Choose";

    ProfileImageChooser(ProfileModel& profile, Gtk::Widget& anchor);
    ~ProfileImageChooser();

    Gtk::FileChooserNative* chooser() const { return chooser_.get(); }
    Gtk::MessageDialog* alert() const { return alert_.get(); }

private:
    void choose(std::function<void(std::optional<std::filesystem::path>)> done);
    void showAlert(const ProfileModel::ProfileAlert& alert);

    ProfileModel& profile_;
    Gtk::Widget& anchor_;
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
    std::unique_ptr<Gtk::MessageDialog> alert_;
    bool installedChooser_ = false, installedAlert_ = false;
};

}  // namespace velra
