#pragma once
// A row of an option drawer (see OptionClosure1RowModel): the content sits `topSpacing` below the
// row's top, is laid out at its full height whatever the row's height, and is cut off at the row's
// bottom; the row fades, blurs, shifts and shrinks as a whole.
//
//   auto* row = Gtk::make_managed<OptionClosure1Row>(*card, showChromeShadowOption, 10, 50, false);
//   row->setVisible(false);

#include <gtkmm/widget.h>

#include "ui/AnimationTicker.h"
#include "ui/ClippingFrame.h"
#include "ui/EffectBin.h"
#include "ui/OptionClosure1RowModel.h"

namespace velra {

class OptionClosure1Row : public Gtk::Widget {
public:
    OptionClosure1Row(Gtk::Widget& content, bool isVisible, double topSpacing, double contentHeight,
                      bool collapsesWhenHidden);
    ~OptionClosure1Row() override;

    void setVisible(bool visible);
    OptionClosure1RowModel& model() { return model_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void follow();
    void applyInteraction();

    OptionClosure1RowModel model_;
    ClippingFrame frame_;
    EffectBin bin_;
    AnimationTicker ticker_;
};

}  // namespace velra
