/*
 * Builds the header and text area of a comment card once, then keeps them in step with the comment
 * through update. The widgets act on the model by the comment's id, and update carries theme,
 * title and text height back to them. The constructor knows neither the comment's content nor the
 * page, so the card needs an update before it shows either.
 */
#include "editor/VelraCommentCardView.h"

#include "editor/CommentGeometry.h"
#include "ui/ColorFromHex.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/StyledButton.h"
#include "ui/TextLabel.h"
#include "editor/VelraEditorModel.h"

namespace velra {

namespace {

PermissionAssetIcon* headerIcon(const char* asset, const char* symbol) {
    // The asset is given the full 18 points and the symbol 12.96, which is 72 % of that; the box
    // is 18 either way, so the title does not shift.
    const bool hasAsset = PermissionAssetIcon::resolve(asset, symbol) == PermissionAssetIcon::Source::Asset;
    auto* icon = Gtk::make_managed<PermissionAssetIcon>(asset, symbol, hasAsset ? 18 : 12.96);
    icon->set_size_request(18, 18);
    return icon;
}

}  // namespace

VelraCommentCardView::VelraCommentCardView(VelraEditorModel& model, const Uuid& commentID)
    : Glib::ObjectBase("VelraCommentCardView"), Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model), id_(commentID) {
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
    header->set_margin_start(10);
    header->set_margin_end(10);
    header->set_margin_top(7);
    header->set_size_request(-1, 18);
    icon_ = headerIcon("comment-bubble-icon", "ellipsis.message.fill");
    icon_->set_valign(Gtk::Align::CENTER);
    header->append(*icon_);
    title_ = makeTextLabel("", {.size = 12, .weight = PANGO_WEIGHT_MEDIUM});
    title_->set_valign(Gtk::Align::CENTER);
    title_->set_hexpand(true);
    title_->set_margin_end(2);
    title_->set_can_target(false);
    header->append(*title_);
    moreIcon_ = headerIcon("comment-more-icon", "ellipsis");
    auto styled = makeStyledButton(*moreIcon_, std::nullopt, [this] { model_.toggleCommentMenu(id_); }, {});
    styled.button->set_tooltip_text("Comment options");
    options_ = styled.region;
    header->append(*options_);
    append(*header);

    // The empty page size is provisional; update hands the editor a description for the real page.
    editor_ = Gtk::make_managed<VelraCommentTextEditor>(description({}));
    editor_->set_margin_start(3);
    editor_->set_margin_top(6);
    editor_->set_size_request(int(kCommentTextAreaWidth), 34);
    append(*editor_);
}

VelraCommentTextEditorDescription VelraCommentCardView::description(Size pageSize) {
    // The text binding and the acceptance check both carry the page size they were made with, so a
    // page of another size needs a new description.
    return {model_.commentTextBinding(id_, pageSize), model_.commentFocusBinding(id_), kCommentPlaceholder,
            [this, pageSize](const std::string& text) { return model_.commentAcceptsText(text, id_, pageSize); }};
}

void VelraCommentCardView::update(const VelraEditorComment& comment, Size pageSize) {
    const std::string deep(deepColour(comment.theme));
    // Icons and title are recoloured only when the theme's deep colour differs from the one last
    // applied.
    if (deep != shownDeep_) {
        shownDeep_ = deep;
        const Gdk::RGBA colour = colorFromHex(deep);
        icon_->setForeground(colour);
        moreIcon_->setForeground(colour);
        applyTextStyle(*title_, {.size = 12, .weight = PANGO_WEIGHT_MEDIUM, .colour = colour});
    }
    const std::string title = comment.displayTitle();
    if (title_->get_text().raw() != title) title_->set_text(title);
    // The card grows with its text. The widget's request drops the fraction while cardHeight_
    // keeps it: an area of 51.5 asks for 51 but adds 51.5 to the header's height.
    const double area = commentTextAreaHeight(comment.text);
    cardHeight_ = area + kCommentHeaderHeight;
    editor_->set_size_request(int(kCommentTextAreaWidth), int(area));
    editor_->update(description(pageSize));
}

}  // namespace velra
