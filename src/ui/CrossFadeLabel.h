#pragma once
// A line of text whose changes cross-fade: the old text fades out while the new one fades in over
// the same place. It measures as the new text at once; both are placed at the same edge (or
// centred), each at its own natural width.
//
//   auto* title = Gtk::make_managed<CrossFadeLabel>("Software Updates", TextStyle{16});
//   title->setText("Checking for updates", Animation::timingCurve(kSharedEasing, 0.72));

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>

#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/TextLabel.h"

namespace velra {

class CrossFadeLabel : public Gtk::Widget {
public:
    enum class Alignment { leading, centre };

    CrossFadeLabel(const std::string& text, const TextStyle& style, Alignment alignment = Alignment::leading);
    ~CrossFadeLabel() override;

    // The same text again changes nothing; Animation::none() swaps at once.
    void setText(const std::string& text, const Animation& animation);
    std::string text() const;
    // 0…1: how far the newest text has faded in (1 at rest).
    double progress() const { return progress_.value(); }
    bool isFading() const { return progress_.isAnimating(); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void place(Gtk::Label& label, int width, int height);
    void release();

    Alignment alignment_;
    Gtk::Label* current_ = nullptr;
    Gtk::Label* outgoing_ = nullptr;
    AnimatedValue progress_{1};
    AnimationTicker ticker_;
};

}  // namespace velra
