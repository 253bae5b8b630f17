#pragma once
// Shows one picture aspect-filled and clipped to its bounds, from the level of the level cache that
// suits its size, zoom and display scale. What the cache has is shown at once (a coarser level or
// the bitmap itself); the proper level replaces it when it arrives, unless the view has asked for
// another one since. Clicks pass through it.

#include <gtkmm/widget.h>

#include <string>

#include "core/Geometry.h"
#include "core/ImageSource.h"
#include "core/Task.h"
#include "editor/VelraCanvasImageLevelCache.h"

namespace velra {

// A texture reading the bitmap's pixels in place (cairo's ARGB32 is GDK's default memory format),
// keeping them alive as long as it lives. Null for no bitmap.
Glib::RefPtr<Gdk::Texture> textureOf(const ImageRef& image);

// The scale levels are made for: the widget's window's, else the first monitor's, else 2.
int levelDisplayScale(const Gtk::Widget& widget);

class VelraCanvasLayerImageView : public Gtk::Widget {
public:
    explicit VelraCanvasLayerImageView(VelraCanvasImageLevelCache& cache = VelraCanvasImageLevelCache::shared());
    ~VelraCanvasLayerImageView() override;

    // `itemID` names the picture's owner in the level's key ("" for none); `logicalSize` is in points.
    // Asks the cache only when the level's key differs from the last one asked for.
    void updateImage(const std::string& itemID, const ImageSource& source, Size logicalSize, double zoom);

    // The key of the level asked for last ("" before the first request).
    const std::string& requestKey() const { return requestKey_; }
    // True once what is shown is the level asked for last, or the fallback of a picture that failed.
    bool isShowingLevel() const { return !requestKey_.empty() && (shownKey_ == requestKey_ || failed_); }
    // The bitmap drawn now (null: nothing, or the fallback).
    const ImageRef& shownImage() const { return shownImage_; }
    bool isShowingFallback() const { return failed_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    void applyDeliveredLevel(const std::string& key, const ImageRef& level);
    void show(ImageRef image, const std::string& key);

    VelraCanvasImageLevelCache& cache_;
    std::string requestKey_;
    std::string shownKey_;            // the key `shownImage_` serves as the level of
    std::uint64_t shownPicture_ = 0;  // the generation of the picture `shownImage_` shows
    std::uint64_t requestedPicture_ = 0;
    bool requestedFile_ = false;
    ImageRef shownImage_;
    Glib::RefPtr<Gdk::Texture> texture_;
    bool failed_ = false;
    Lifetime lifetime_;
};

}  // namespace velra
