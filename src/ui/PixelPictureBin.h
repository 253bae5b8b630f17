#pragma once
// One child drawn, under the cairo renderer, from a picture of it at the pixels it is shown.
//
// cairo converts and filters every pixel of a texture each time it draws it, and masks whatever a
// rounded clip holds: a photo level a size larger than its card, drawn in every frame of a
// transition that moves or fades the card, costs a millisecond or more a frame. The bin renders
// its child once into a texture of its own pixels (clips, veils and strokes baked in) and draws
// that while the child's drawing stays the same; a child that redraws is drawn as it is, and is
// pictured again once it has drawn the same twice. Under GL the child is drawn as it is.
//
//   auto* card = Gtk::make_managed<PixelPictureBin>(*previewStack);
//
// Layout is the child's own: the bin measures and allocates exactly as its child.

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

namespace velra {

class PixelPictureBin : public Gtk::Widget {
public:
    explicit PixelPictureBin(Gtk::Widget& child);
    ~PixelPictureBin() override;

    Gtk::Widget* child() const { return child_; }
    // Whether the last draw came from the picture.
    bool drewFromPicture() const { return drewFromPicture_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    bool render(GskRenderNode* node, int scale);
    void forget();

    Gtk::Widget* child_ = nullptr;
    GskRenderNode* seen_ = nullptr;     // the child's last drawing
    GskRenderNode* pictured_ = nullptr; // what `picture_` shows
    GdkTexture* picture_ = nullptr;
    graphene_rect_t pictureBounds_{};
    int pictureScale_ = 0;
    guint redrawSource_ = 0;
    bool drewFromPicture_ = false;
};

}  // namespace velra
