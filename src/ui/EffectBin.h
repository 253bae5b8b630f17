#pragma once
// EffectBin: one child drawn through an EffectModel — the kit's single mechanism for the animatable
// view modifiers (opacity, offset, scale, blur, rounded clip, compositing group).
//
//   auto* bin = Gtk::make_managed<EffectBin>(panel);
//   bin->animateTo(BlurOffsetModifier{6, 14, 0, 0.96}.effect(), Animation::timingCurve(kSharedEasing, 0.5));
//   bin->animateTo(Effect{}, ...);        // back to identity
//
// Scaling keeps the effect's anchor in place (the centre by default):
//   bin->setEffect(Effect{.scale = 0.996, .scaleAnchor = UnitPoint::top()});
//
// Offset and scale go into the child's allocation transform, so hit testing follows what is seen;
// opacity, blur and clip are applied in snapshot. Layout is never changed by an effect: the bin
// measures exactly as its child. A child at zero opacity takes no pointer input.
//
// Subclasses name their own GType (gtkmm takes it from the most derived class only):
//     MySlide() : Glib::ObjectBase("MySlide"), EffectBin() {}

#include <gtkmm/widget.h>

#include <memory>

#include "ui/AnimationTicker.h"
#include "ui/EffectModel.h"

namespace velra {

// GSK's blur radius is twice the standard deviation; the Parts' radii are the deviation.
inline double gskBlurRadius(double points) { return points * 2; }

class EffectBin : public Gtk::Widget {
public:
    EffectBin();
    explicit EffectBin(Gtk::Widget& child);
    // Draws through a model owned elsewhere (a view's model that tests drive headless); the model
    // must outlive the bin.
    EffectBin(Gtk::Widget& child, EffectModel& model);
    ~EffectBin() override;

    void setChild(Gtk::Widget* child);
    Gtk::Widget* child() const { return child_; }

    EffectModel& model() { return model_; }
    const EffectModel& model() const { return model_; }
    // The opacity the child is drawn with now, mid-animation included.
    double presentedOpacity() const { return model_.current().opacity; }
    void animateTo(const Effect& effect, const Animation& animation) { model_.animateTo(effect, animation); }
    void setEffect(const Effect& effect) { model_.set(effect); }
    // OptionalCompositingGroup. GSK always composites an opacity or blur node's child as one
    // flattened layer, so grouping is what the bin does whenever it applies either; the flag is kept
    // so that users and tests can state and read the intent.
    void setCompositingGroup(bool enabled) { model_.setCompositingGroup(enabled); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void onModelChanged();
    void releaseChild();
    // Draws the child blurred by `sigma` pixels (standard deviation), from a picture of it kept
    // while it does not redraw.
    void snapshotBlurred(GtkSnapshot* snapshot, double sigma);
    static constexpr double kBlurStep = 0.05;  // pixels
    struct BlurCache;
    std::unique_ptr<BlurCache> blurCache_;

    explicit EffectBin(EffectModel* external);

    Gtk::Widget* child_ = nullptr;
    EffectModel ownModel_;
    EffectModel& model_;
    sigc::connection modelChanged_;
    AnimationTicker ticker_;
};

}  // namespace velra
