/*
 * Lays out the heading and the source buttons by frame functions that share one animated heading
 * height. A change of caption stage or of the return from a presentation retargets that height and
 * lays the column out again, and following its motion moves both parts together.
 */
#include "home/FreeHomeInputPanelColumn.h"

#include <algorithm>

#include "home/FreeHomeGreetingAndQuestion.h"
#include "home/FreeHomeSourceOptionButtons.h"
#include "home/FreeHomeView.h"

namespace velra {

double FreeHomeInputPanelColumn::headingHeight(int captionStage, bool isReturningFromPresentation) {
    if (isReturningFromPresentation) return 0;
    return captionStage <= 2 ? 138 : captionStage == 3 ? 86 : 0;
}

FreeHomeInputPanelColumn::FreeHomeInputPanelColumn(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeInputPanelColumn"), home_(home), headingHeight_([this](Size) {
          return headingHeight(home_.captionStage.get(), home_.isReturningFromPresentation.get());
      }) {
    heading_ = Gtk::make_managed<FreeHomeGreetingAndQuestion>(home);
    buttons_ = Gtk::make_managed<FreeHomeSourceOptionButtons>(home);
    buttonsBin_ = Gtk::make_managed<EffectBin>(*buttons_);

    add(*heading_, [this](Size s) {
        return Rect{headingInset, topSpacing, FreeHomeGreetingAndQuestion::headingWidth, headingHeight_.at(s)};
    });
    add(*buttonsBin_, [this](Size s) {
        const Size size = FreeHomeSourceOptionButtons::size();
        const double top = topSpacing + headingHeight_.at(s);
        // Buttons 120 high in a column of 600 sit at 470. In a column of 300 that would be 170,
        // above the heading's end at 64 + 138 = 202, so they start at 202.
        const double y = std::max(top, s.height - buttonsInset - size.height);
        return Rect{buttonsInset, y, size.width, size.height};
    });
    follow(headingHeight_.motion());

    bindings_.onChange(
        [this] {
            headingHeight_.stateChanged();
            relayout();
        },
        home.captionStage, home.isReturningFromPresentation);
    bindings_.effect(
        buttonsBin_->model(),
        [this] {
            const bool visible = home_.areHomeOptionsVisible.get();
            // Hidden buttons rest 10 points higher and drop into place as they fade in.
            return Effect{.opacity = visible ? 1.0 : 0.0, .offsetY = visible ? 0.0 : -10.0};
        },
        home.areHomeOptionsVisible);
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

}  // namespace velra
