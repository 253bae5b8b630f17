/*
 * Builds the toast's widgets once in the constructor, then drives them from refresh(), which
 * follows the two pending undo records and the toast phase. Refresh picks the message, derives
 * expanded_ from the phase and moves the fades, the offset and the width to match. The layout
 * callbacks read width_ and messageWidth_, and capsuleWidth() settles both, so the text, the Undo
 * button and the capsule's edge stay in step. A click on Undo goes to the model, and the toast
 * hides once neither record is pending.
 */
#include "recents/FreeHomeUndoToastRow.h"

#include <gtk/gtk.h>

#include "ui/AnnouncedAlert.h"
#include "ui/FreeHomeStyle.h"
#include "ui/FreeHomeToastCapsuleSurface.h"
#include "ui/PointerRepick.h"
#include "ui/BackgroundBin.h"
#include "ui/TextLabel.h"
#include "ui/ViewAnimation.h"
#include "ui/NaturalSize.h"

namespace velra {

namespace {
constexpr double kIconFrame = 18;
// Equals the space above and below the icon, (28 - 18) / 2 = 5, so the narrowed capsule, 28 points
// wide, is a circle with the icon at its centre: 5 + 18 + 5.
constexpr double kIconLeading = 5;
constexpr double kMessageLeading = 4;
constexpr double kUndoWidth = 26;
constexpr double kUndoHeight = 20;
constexpr double kMessageTrailing = 8;
constexpr double kTrailing = 4;
// The Undo button takes the pointer over the capsule's whole height and a little beyond its picture.
constexpr double kUndoTargetWidth = 34;
// A long title never pushes the capsule past the window's edges.
constexpr double kSideMargin = 16;

// Takes the pointer over the capsule, so a click that misses Undo never reaches the row beneath.
class CapsulePointerCatcher : public Gtk::Widget {
public:
    CapsulePointerCatcher() : Glib::ObjectBase("VelraToastPointerCatcher") {}

protected:
    // Tests the capsule's shape, not the widget's rectangle, so the corners outside the rounded
    // ends let the pointer through.
    bool contains_vfunc(double x, double y) const override {
        const Rect bounds{0, 0, double(get_width()), double(get_height())};
        return VelraShape::capsule().contains(bounds, {x, y});
    }
};

}  // namespace

std::string FreeHomeUndoToastRow::sessionMessage(const PendingSessionUndo& undo) {
    return "Session \u201C" + undo.session.title + "\u201D was deleted";
}

std::string FreeHomeUndoToastRow::screenshotMessage(const PendingScreenshotUndo& undo) {
    return "Screenshot " + std::to_string(undo.displayNumber) + " moved to Trash";
}

// The width callback reads message_, which is set only in the body, so width_ must not be asked
// for a width before the label exists.
FreeHomeUndoToastRow::FreeHomeUndoToastRow(RecentsModel& recents)
    : Glib::ObjectBase("FreeHomeUndoToastRow"),
      recents_(recents),
      width_([this](Size s) { return capsuleWidth(s.width); }) {
    stack_ = Gtk::make_managed<FrameStack>();
    auto* capsule = Gtk::make_managed<FreeHomeToastCapsuleSurface>();
    // Without the asset the fallback symbol is made at 18 * 0.72 = 12.96 points; its slot in the
    // layout stays 18 points either way.
    const bool hasAsset = PermissionAssetIcon::resolve("delete-confirmation-icon", "exclamationmark.circle.fill") ==
                          PermissionAssetIcon::Source::Asset;
    auto* icon = Gtk::make_managed<PermissionAssetIcon>("delete-confirmation-icon", "exclamationmark.circle.fill",
                                                        hasAsset ? kIconFrame : kIconFrame * 0.72);
    icon->setForeground(homeWhite(0.92));
    message_ = makeTextLabel("", {14, PANGO_WEIGHT_NORMAL, homeWhite(0.62)});
    // Cut in the middle, where the title is, so "was deleted" always shows.
    message_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    message_->set_valign(Gtk::Align::CENTER);
    message_->set_yalign(0.5);
    messageBin_ = Gtk::make_managed<EffectBin>(*message_);

    auto* arrow = Gtk::make_managed<PermissionAssetIcon>("", "arrow.uturn.backward", 12);
    arrow->setForeground(homeWhite(0.78));
    arrow->set_halign(Gtk::Align::CENTER);
    arrow->set_valign(Gtk::Align::CENTER);
    auto* undoLabel = Gtk::make_managed<BackgroundBin>(
        *Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(withOpacity(colorFromHex("6D6D6D"), 0.4))),
        *arrow);
    undoLabel->set_size_request(int(kUndoWidth), int(kUndoHeight));
    undoLabel->set_halign(Gtk::Align::CENTER);
    undoLabel->set_valign(Gtk::Align::CENTER);
    auto* undoTarget = Gtk::make_managed<FrameStack>();
    undoTarget->add(*undoLabel, [](Size s) {
        return Rect{(s.width - kUndoWidth) / 2, (s.height - kUndoHeight) / 2, kUndoWidth, kUndoHeight};
    });
    undoTarget->set_size_request(int(kUndoTargetWidth), int(height));
    undo_ = makeStyledButton(*undoTarget, VelraShape::capsule(),
                             [this] {
                                 // Read at the click, not when the button is built, so Undo acts
                                 // on the kind of deletion the message names at that moment.
                                 if (forSession_)
                                     recents_.undoSessionDeletion();
                                 else
                                     recents_.undoScreenshotDeletion();
                             },
                             {});
    undo_.button->set_tooltip_text("Undo");
    undoBin_ = Gtk::make_managed<EffectBin>(*undo_.region);

    // The content lies in the capsule and is clipped to it, so the message fades inside its edge
    // while the capsule narrows.
    auto* content = Gtk::make_managed<FrameStack>();
    content->setClip([] { return VelraShape::capsule(); });
    content->add(*capsule);
    catcher_ = Gtk::make_managed<CapsulePointerCatcher>();
    // Added after the surface but before the icon, message and Undo button, so it lies beneath the
    // button and does not take its clicks.
    content->add(*catcher_);
    content->add(*icon, [](Size) { return Rect{kIconLeading, (height - kIconFrame) / 2, kIconFrame, kIconFrame}; });
    // Starts at 5 + 18 + 4 = 27 and takes its width from messageWidth_, not from the capsule's
    // current width. The text is therefore not cut anew at each step of the narrowing; the clip
    // hides what no longer fits.
    content->add(*messageBin_, [this](Size) {
        return Rect{kIconLeading + kIconFrame + kMessageLeading, 0, messageWidth_, height};
    });
    // The picture's centre is 4 + 13 = 17 points from the right edge, and the target is 34 wide,
    // so the target ends exactly at the capsule's edge.
    content->add(*undoBin_, [](Size s) {
        const double centre = s.width - kTrailing - kUndoWidth / 2;
        return Rect{std::min(centre - kUndoTargetWidth / 2, s.width - kUndoTargetWidth), 0, kUndoTargetWidth, height};
    });
    content_ = content;
    stack_->setClip([] { return VelraShape::rectangle(); });
    // Centres the capsule at its current width: one of 265 points in a 400-point row starts at
    // 67.5, and both edges move equally as it widens.
    stack_->add(*content, [this](Size s) { return Rect{(s.width - width_.at(s)) / 2, 0, width_.at(s), height}; });
    stack_->follow(width_.motion());
    setChild(stack_);
    setEffect({.opacity = 0, .offsetY = hiddenOffset});
    makeAnnouncedAlert(*this);

    bindings_.watch([this] { refresh(); }, recents.pendingSessionUndo, recents.pendingScreenshotUndo,
                    recents.screenshotDeletionToastPhase);
    // Refresh writes to the child widgets, so the watch ends when the widget is destroyed, which
    // can come before the destructor runs.
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

FreeHomeUndoToastRow::~FreeHomeUndoToastRow() { bindings_.disconnect(); }

// Also sets messageWidth_, and does so before the collapsed case returns, so the fading message
// keeps its slot while the capsule narrows. The fixed parts take 65 points: in a 400-point row the
// message gets at most 400 - 32 - 65 = 303, and a 200-point message gives a 265-point capsule. In
// an 80-point row the difference is negative and the message gets zero.
double FreeHomeUndoToastRow::capsuleWidth(double rowWidth) {
    const double chrome = kIconLeading + kIconFrame + kMessageLeading + kMessageTrailing + kUndoWidth + kTrailing;
    messageWidth_ = std::max(0.0, std::min(naturalWidth(*message_), rowWidth - 2 * kSideMargin - chrome));
    if (!expanded_) return height;
    return chrome + messageWidth_;
}

void FreeHomeUndoToastRow::refresh() {
    const auto& session = recents_.pendingSessionUndo.get();
    const auto& screenshot = recents_.pendingScreenshotUndo.get();
    showing_ = session || screenshot;
    if (!showing_) {
        undoOffered_ = false;
        // Hides at once even if an animation is under way, since the record behind the message is
        // already gone.
        withoutViewAnimation([&] { followEffect(model(), {.opacity = 0, .offsetY = hiddenOffset}); });
        set_can_target(false);
        withdrawAlert(*this);
        return;
    }
    // With both records pending, the session's wins for the message, the label and the click
    // alike.
    forSession_ = session.has_value();
    message_->set_text(forSession_ ? sessionMessage(*session) : screenshotMessage(*screenshot));
    announceAlert(*this, message_->get_text());
    const char* label = forSession_ ? "Undo session deletion" : "Undo screenshot deletion";
    // The button holds only an arrow picture, so assistive technology needs this text. The final
    // -1 ends GTK's variable argument list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(undo_.button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);

    const Phase phase = recents_.screenshotDeletionToastPhase.get();
    auto apply = [&] {
        // Kept before expanded_ is overwritten, to tell the two icon phases apart. On the way in,
        // entering then icon leaves Undo off; expanded turns it on; the next icon keeps it on
        // through wasExpanded, and further refreshes in that phase through undoOffered_; exiting
        // turns it off.
        const bool wasExpanded = expanded_;
        const bool raised = phase == Phase::entering || phase == Phase::exiting;
        expanded_ = phase == Phase::expanded;
        followEffect(model(), {.opacity = 1, .offsetY = raised ? hiddenOffset : 0});
        followEffect(messageBin_->model(), {.opacity = expanded_ ? 1.0 : 0.0});
        followEffect(undoBin_->model(), {.opacity = expanded_ ? 1.0 : 0.0});
        // Undo answers from the moment it starts to show until the toast leaves, its narrowing
        // included: a click on what the user sees always lands.
        const bool offersUndo = expanded_ || (phase == Phase::icon && (wasExpanded || undoOffered_));
        undoOffered_ = offersUndo;
        setCanTargetRepicking(*undoBin_, offersUndo);
        setCanTargetRepicking(*undo_.region, offersUndo);
        // Must follow the change of expanded_, which capsuleWidth() reads to choose between the
        // circle and the full width.
        width_.stateChanged();
        content_->relayout();
        stack_->relayout();
    };
    // Only a change made inside an animation is animated, and then with the toast's own curve; any
    // other change applies directly.
    if (currentViewAnimation())
        withViewAnimation(Animation::timingCurve(kRevealEasing, 0.46), apply);
    else
        apply();
    // At rest the capsule takes the pointer; rising in or away it lets it through.
    setCanTargetRepicking(*this, phase == Phase::icon || phase == Phase::expanded);
}

}  // namespace velra
