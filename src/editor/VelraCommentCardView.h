#pragma once
// The widgets of a comment card over the canvas's drawing of it: the header (bubble icon, title,
// options button) and the text area. The card's fill, shadow and the text area's white face are
// drawn beneath by drawComment. Laid out at the card's unscaled size 247 × K.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "core/Geometry.h"
#include "core/Uuid.h"
#include "editor/VelraCommentTextEditor.h"
#include "editor/VelraEditorComment.h"

namespace velra {

class PermissionAssetIcon;
class VelraEditorModel;

class VelraCommentCardView : public Gtk::Box {
public:
    // The model must outlive the card.
    VelraCommentCardView(VelraEditorModel& model, const Uuid& commentID);

    // Follows the comment (theme, title, text, focus) on a page of `pageSize`.
    void update(const VelraEditorComment& comment, Size pageSize);
    VelraCommentTextEditor& editor() { return *editor_; }
    Gtk::Widget& optionsButton() { return *options_; }
    // The unscaled card height it was last laid out for.
    double cardHeight() const { return cardHeight_; }

private:
    VelraCommentTextEditorDescription description(Size pageSize);

    VelraEditorModel& model_;
    const Uuid id_;
    PermissionAssetIcon* icon_ = nullptr;
    PermissionAssetIcon* moreIcon_ = nullptr;
    Gtk::Label* title_ = nullptr;
    Gtk::Widget* options_ = nullptr;
    VelraCommentTextEditor* editor_ = nullptr;
    double cardHeight_ = 0;
    std::string shownDeep_;
};

}  // namespace velra
