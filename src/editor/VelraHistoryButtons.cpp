/*
 * Builds the two buttons and ties each to one depth counter of the editor model. A click calls the
 * model; the button's look changes only when the matching counter reports a change, never from the
 * click itself. Both buttons share one path for their first state and for later ones.
 */
#include "editor/VelraHistoryButtons.h"

#include <gtkmm/button.h>

#include "core/Curves.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/ShapeSurface.h"
#include "ui/StyledButton.h"
#include "ui/ViewAnimation.h"
#include "editor/VelraEditorModel.h"

namespace velra {

namespace {

constexpr double kIconFrame = 24;

// Both parts are needed after building: the styled region switches input on and off, and the label
// carries the opacity.
struct HistoryButton {
    StyledButton styled;
    EffectBin* label;
};

HistoryButton makeHistoryButton(const char* asset, const char* symbol, const char* tooltip, std::function<void()> action) {
    const bool hasAsset = PermissionAssetIcon::resolve(asset, symbol) == PermissionAssetIcon::Source::Asset;
    // An asset fills the 24 point frame, while a fallback symbol is drawn at 24 * 0.72 = 17.28.
    // The label asks for 24 either way, so the buttons keep equal room.
    auto* icon = Gtk::make_managed<PermissionAssetIcon>(asset, symbol, hasAsset ? kIconFrame : kIconFrame * 0.72);
    icon->setForeground(colorFromHex("000000"));
    icon->set_halign(Gtk::Align::CENTER);
    icon->set_valign(Gtk::Align::CENTER);
    auto* label = Gtk::make_managed<EffectBin>(*icon);
    label->set_size_request(int(kIconFrame), int(kIconFrame));
    HistoryButton b{makeStyledButton(*label, std::nullopt, std::move(action), {}), label};
    b.styled.button->set_tooltip_text(tooltip);
    return b;
}

}  // namespace

VelraHistoryButtons::VelraHistoryButtons(VelraEditorModel& editor) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {
    auto redo = makeHistoryButton("editor-redo-icon", "arrow.uturn.forward", "Redo", [&editor] { editor.redoEditorAction(); });
    auto undo = makeHistoryButton("editor-undo-icon", "arrow.uturn.backward", "Undo", [&editor] { editor.undoEditorAction(); });
    auto* divider =
        Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(withOpacity(colorFromHex("000000"), 0.08)));
    divider->set_size_request(1, 20);
    divider->set_valign(Gtk::Align::CENTER);
    append(*redo.styled.region);
    append(*divider);
    append(*undo.styled.region);

    // The enabled state lands at once when built and animates on each change.
    auto show = [](HistoryButton b, bool enabled) {
        b.styled.region->set_sensitive(enabled);
        followEffect(b.label->model(), {.opacity = enabled ? 0.72 : 0.2});
    };
    // The handler outlives this constructor, so it copies the button's pointers and the show
    // function; the depth is a reference into the model. It runs on every reported change: from 0
    // to 1 the label goes from 0.2 to 0.72, while from 3 to 4 its target stays the same.
    auto bind = [&](HistoryButton b, Observable<int>& depth) {
        withoutViewAnimation([&] { show(b, depth.get() > 0); });
        bindings_.onChange([b, &depth, show] {
            withViewAnimation(Animation::timingCurve(kRevealEasing, 0.2), [&] { show(b, depth.get() > 0); });
        }, depth);
    };
    bind(redo, editor.editorRedoDepth);
    bind(undo, editor.editorUndoDepth);
}

}  // namespace velra
