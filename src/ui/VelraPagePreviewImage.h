#pragma once
// A picture drawn aspect-filled into the widget's allocation, clipped to rounded corners, from the
// level of the level cache that suits the allocation at the display's scale. Nothing is decoded
// until the widget is in sight and shown (or fading in), and decoding and scaling run off the main
// thread: a list of hundreds of screenshots costs only what is on screen. A picture that cannot be decoded shows the
// app icon.

#include <gtkmm/widget.h>

#include <memory>

#include "core/ImageSource.h"

namespace velra {

class VelraCanvasImageLevelCache;
class VelraCanvasLayerImageView;

class VelraPagePreviewImage : public Gtk::Widget {
public:
    VelraPagePreviewImage();
    explicit VelraPagePreviewImage(VelraCanvasImageLevelCache& cache);
    ~VelraPagePreviewImage() override;

    void setSource(ImageSource source);
    const ImageSource& source() const;
    void setCornerRadius(double radius);

    // True once the picture (or its fallback) is ready to draw at the current size.
    bool isShowingLevel() const;
    // The view that draws the picture.
    const VelraCanvasLayerImageView& imageLayerView() const;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void release();
    void watchForSight();
    void watchForLeavingSight();
    void releaseLevel();
    void requestBeforeFirstDraw();
    void requestLevel(int width, int height);
    struct State;
    std::unique_ptr<State> state_;
    sigc::connection destroyed_;
};

}  // namespace velra
