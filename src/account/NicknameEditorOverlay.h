#pragma once
// The nickname editor: a popup sheet with a title row, one field and "Apply Change". It slides up
// while the root view's flag is set, starting from the current nickname each time, and applies the
// trimmed draft through the root view. NicknameEditorModel holds its decisions.

#include <functional>
#include <string>

#include "core/Observable.h"
#include "core/Scheduler.h"
#include "ui/PopupSheetModels.h"
#include "ui/PopupSheetOverlay.h"

namespace velra {

class StableSingleLineTextField;
struct StyledButton;

class NicknameEditorModel : public PopupSheetOverlayModel<bool> {
public:
    static constexpr double kSheetHeight = 220;
    static constexpr double kHiddenClearance = 56;  // 48 below the window, 8 of the sheet's own padding

    NicknameEditorModel(Observable<bool>& isPresented, std::function<std::string()> currentNickname,
                        std::function<void(const std::string&)> applyNickname);

    Observable<std::string> draftNickname;
    Observable<bool> isFieldFocused{false};

    // The trimmed draft is not empty and is not the current nickname.
    static bool canSave(const std::string& draft, const std::string& currentNickname);
    bool canSave() const { return canSave(draftNickname.get(), currentNickname_()); }
    void save();
    void close();
    // The flag's value, on first showing and at every change.
    void presentationChanged(bool presented);

private:
    Observable<bool>& isPresented_;
    std::function<std::string()> currentNickname_;
    std::function<void(const std::string&)> applyNickname_;
    StepHandle focusStep_;
};

class NicknameEditorOverlay : public PopupSheetOverlayFrame {
public:
    NicknameEditorOverlay(Observable<bool>& isPresented, std::function<std::string()> currentNickname,
                          std::function<void(const std::string&)> applyNickname, double height, double bottomInset);
    ~NicknameEditorOverlay() override;

    NicknameEditorModel& model() { return model_; }
    StableSingleLineTextField& field() { return *field_; }
    Gtk::Widget& applyButton() { return *applyRegion_; }
    Gtk::Widget& closeButton() { return *closeRegion_; }

private:
    Gtk::Widget* makeSheet();
    void refreshApplyButton();
    void disconnectAll();
    // Gives the field the focus its model asks for, again once it is mapped and, while the sheet
    // is up, a few more times: a grab before the sheet is mapped and focusable is lost.
    void ensureFieldFocus(int attemptsLeft);

    Observable<bool>& isPresented_;
    NicknameEditorModel model_;
    StableSingleLineTextField* field_ = nullptr;
    Gtk::Widget* applyRegion_ = nullptr;
    Gtk::Widget* applyPill_ = nullptr;
    Gtk::Widget* closeRegion_ = nullptr;
    std::vector<sigc::connection> connections_;
    // The focus of an opening selects the nickname, so that typing replaces it.
    bool selectsOnFocus_ = false;
    StepHandle focusRetry_;
};

}  // namespace velra
