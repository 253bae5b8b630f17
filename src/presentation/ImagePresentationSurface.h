#pragma once
// An image file in the presentation window: scaled to fill the window's content size, keeping its
// aspect ratio, centred and clipped. Ready each time it comes on screen, once its picture for the
// window is made (a large image is scaled off the main thread).

#include <gtkmm/widget.h>

#include <memory>

#include "core/Geometry.h"
#include "core/Image.h"
#include "presentation/PresentationSurface.h"

namespace velra {

// Where an image of `imageSize` lands when it fills `frame` (aspect fill, centred); may overhang.
Rect aspectFillRect(Size imageSize, Size frame);

// The frame of `size` centred in `space`, scaled down (keeping its aspect) where the space is smaller:
// a window the desktop kept smaller than asked still shows the whole frame.
Rect presentedImageFrame(Size size, Size space);

// The part of an image drawn at `target` (points) that shows inside `visible`, and the device
// pixels it takes. Only that part is rendered, so a tall or huge image costs what the window shows.
struct ImageVisiblePart {
    Rect destination;  // points, on device pixel edges
    Rect source;       // image pixels; may reach a fraction past the image's edges
    int pixelWidth = 0, pixelHeight = 0;
    bool isEmpty() const { return pixelWidth <= 0 || pixelHeight <= 0; }
    bool operator==(const ImageVisiblePart&) const = default;
};
ImageVisiblePart visibleImagePart(Size imagePixels, Rect target, Rect visible, int deviceScale);

// Renders `part` of `image` with a high-quality filter into a bitmap of its pixel size. Images past
// cairo's 32767-pixel limit are read in bands. Safe on any thread; null when the part is empty.
ImageRef renderImagePart(const Image& image, const ImageVisiblePart& part);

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
