#pragma once
// An image file in the presentation window: scaled to fill the window's content size, keeping its
// aspect ratio, centred and clipped. Ready each time it comes on screen.

#include <gtkmm/widget.h>

#include <memory>

#include "core/Geometry.h"
#include "core/Image.h"
#include "presentation/PresentationSurface.h"

namespace velra {

// Where an image of `imageSize` lands when it fills `frame` (aspect fill, centred); may overhang.
Rect aspectFillRect(Size imageSize, Size frame);

class ImagePresentationSurface final : public PresentationSurface {
public:
    ImagePresentationSurface(ImageRef image, Size size, std::function<void()> ready = {});
    ~ImagePresentationSurface() override;

    Gtk::Widget& widget() override;

private:
    class ImageView;
    std::unique_ptr<ImageView> view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velra
