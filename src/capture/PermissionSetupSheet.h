#pragma once
// The permission set-up sheet: one permission explained, with a close button and one "Allow
// Permission" button. 404 x 322 points on the popup sheet surface. What the buttons do is decided
// by the root view (close) and the set-up flow (allow).

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/PermissionSetupKind.h"

namespace velra {

class PermissionSetupSheet : public Gtk::Widget {
public:
    PermissionSetupSheet(PermissionSetupKind kind, std::function<void()> close, std::function<void()> allow);
    ~PermissionSetupSheet() override;

    PermissionSetupKind kind() const { return kind_; }
    // What is missing and what the user can do now, in place of the rows (and of the body where
    // both would not fit above the Allow button).
    void setHelpText(const std::string& text);
    bool showsBody() const;
    // The texts the sheet shows, for tests that look for clipped ones.
    Gtk::Label& bodyLabel() { return *bodyLabel_; }
    Gtk::Label& helpLabel() { return *helpLabel_; }
    Gtk::Widget& allowRegion() { return *allowRegion_; }

    Gtk::Button& closeButton() { return *closeButton_; }
    Gtk::Button& allowButton() { return *allowButton_; }
    const std::string& titleText() const { return title_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    struct Row {
        Gtk::Widget* icons;
        Gtk::Label* text;
    };
    void adopt(Gtk::Widget& child);
    void releaseChildren();

    PermissionSetupKind kind_;
    std::string title_;
    std::function<void()> close_, allow_;
    Gtk::Widget* background_ = nullptr;
    Gtk::Widget* badge_ = nullptr;
    Gtk::Label* titleLabel_ = nullptr;
    Gtk::Label* bodyLabel_ = nullptr;
    std::vector<Row> rows_;
    Gtk::Label* helpLabel_ = nullptr;
    bool bodyHidden_ = false;
    Gtk::Button* closeButton_ = nullptr;
    Gtk::Button* allowButton_ = nullptr;
    Gtk::Widget* closeRegion_ = nullptr;
    Gtk::Widget* allowRegion_ = nullptr;
    std::vector<Gtk::Widget*> children_;
};

}  // namespace velra
