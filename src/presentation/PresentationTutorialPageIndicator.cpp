/*
 * Draws three dots whose brightness and size follow one tween each, running from 0 (inactive) to 1
 * (active). Each tween step queues a redraw, and draw() reads the current values.
 */
#include "presentation/PresentationTutorialPageIndicator.h"

#include <cmath>

namespace velra {

namespace {
constexpr double kDot = 6, kSpacing = 5;
}

PresentationTutorialPageIndicator::PresentationTutorialPageIndicator(int activeIndex) : activeIndex_(activeIndex) {
    for (int i = 0; i < 3; ++i)
        dots_[i] = std::make_unique<PresentationTween>(*this, i == activeIndex ? 1.0 : 0.0,
                                                       [this](double) { queue_draw(); });
    // Gives 3 * 6 + 2 * 5 + 2 = 30 by 8; the spare 2 make room for the active dot, which is 6 *
    // 1.12 = 6.72 across.
    set_content_width(static_cast<int>(3 * kDot + 2 * kSpacing + 2));
    set_content_height(static_cast<int>(kDot + 2));
    set_valign(Gtk::Align::CENTER);
    set_can_target(false);
    set_draw_func(sigc::mem_fun(*this, &PresentationTutorialPageIndicator::draw));
}

void PresentationTutorialPageIndicator::setActiveIndex(int index) {
    if (index == activeIndex_) return;
    activeIndex_ = index;
    // The dot that is inactive before and after already rests at 0, so its tween ignores the call.
    for (int i = 0; i < 3; ++i) dots_[i]->set(i == index ? 1.0 : 0.0, Animation::easeInOut(0.22));
}

void PresentationTutorialPageIndicator::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double rowWidth = 3 * kDot + 2 * kSpacing;
    const double x0 = (width - rowWidth) / 2, cy = height / 2.0;
    for (int i = 0; i < 3; ++i) {
        const Dot dot = dotAppearance(dots_[i]->value());
        // At a width of 30, x0 is 1 and the centres lie at 4, 15 and 26.
        const double cx = x0 + i * (kDot + kSpacing) + kDot / 2;
        cr->set_source_rgba(1, 1, 1, dot.opacity);
        cr->arc(cx, cy, kDot / 2 * dot.scale, 0, 2 * M_PI);
        cr->fill();
    }
}

}  // namespace velra
