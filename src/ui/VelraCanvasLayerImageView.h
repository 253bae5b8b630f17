#pragma once
// Shows one picture aspect-filled and clipped to its bounds, from the level of the level cache that
// suits its size, zoom and display scale. What the cache has is shown at once (a coarser level or
// the bitmap itself); the proper level replaces it when it arrives, unless the view has asked for
// another one since. Clicks pass through it.

#include <gtkmm/widget.h>

#include <cairo.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/ImageSource.h"
#include "core/Task.h"
#include "platform/ImageTexture.h"
#include "ui/VelraCanvasImageLevelCache.h"

namespace velra {

// The scale levels are made for: the widget's window's, else the first monitor's, else 2.
int levelDisplayScale(const Gtk::Widget& widget);

// A bitmap drawn as tiles, each its own texture reading its part of the pixels in place, so that a
// frame uploads only the tiles it shows: a GL renderer copies a new texture whole on the main thread
// the first time it draws it, which for a large level is a long frame (on a software rasteriser most
// of all). Tiles never drawn before are drawn while the frame's upload budget lasts; the rest wait
// for later frames, a fallback's tiles standing in for them meanwhile. Under the cairo renderer,
// which uploads nothing but copies a texture out whole (pixel by pixel) each time it draws it, the
// part on screen is painted straight from the pixels in one drawing, each tile within its own
// edges snapped to device pixels, so that tiles meet without a seam.
class TiledTexture {
public:
    static constexpr int kTileSize = 512;
    // The cells an overlay kept around its painted pixels is cut into.
    static constexpr int kSparseCell = kTileSize / 4;
    // Each kept cell carries this many pixels of what lies around it, and is drawn clipped to its
    // cell's edges snapped to device pixels: neighbouring cells then share every edge pixel whole,
    // sampled from real pixels (partly covered edges blended to a seam; a scaled texture's edge
    // read what the GL renderer's shared atlas holds beside it, a line that stayed).
    static constexpr int kCellMargin = 2;
    // New textures a frame may draw, in bytes (one tile is always allowed).
    static constexpr std::size_t kUploadBudgetBytes = std::size_t{6} << 20;

    explicit TiledTexture(ImageRef image);
    // An overlay of a few strokes (mostly clear), `width` × `height`, painted band by band and never
    // whole: `drawBand(pixels, top, rows)` paints rows top to top + rows into a cleared band `width`
    // wide. Only finer cells cut to their painted pixels are kept, each in a copy of its own. Made on
    // any thread.
    using BandPainter = std::function<void(std::uint32_t* pixels, int top, int rows)>;
    TiledTexture(int width, int height, const BandPainter& drawBand);
    // The whole bitmap (null where only the painted cells were kept).
    const ImageRef& image() const { return image_; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    // The pixels the kept tiles cover: what drawing all of them blends.
    std::size_t tilePixelCount() const;

    // Draws the bitmap stretched over `placed` (widget coordinates), only its tiles meeting `visible`.
    // Tiles the budget refuses show the tiles `fallback` has already drawn in their place, or with
    // `drawnBeneath` (the caller drew a stand-in under the whole bitmap) nothing. False when a tile
    // had to wait: the caller draws again on the next frame.
    bool draw(Gtk::Widget& widget, GtkSnapshot* snapshot, const Rect& placed, const Rect& visible,
              const TiledTexture* fallback, bool drawnBeneath = false);
    // Lets go of every tile's texture (and the renderer of its copy): the tiles are drawn anew
    // the next time.
    void letGoOfTextures();
    // Whether every tile meeting `visible` has been drawn at least once.
    bool hasDrawn(const Rect& placed, const Rect& visible) const;
    // Whether any tile meeting `visible` has.
    bool hasDrawnAny(const Rect& placed, const Rect& visible) const;
    // Has the renderer upload the tiles meeting `visible` not drawn yet, while the frame's upload
    // budget lasts, filling no pixel; they count as drawn.
    void uploadUnseen(Gtk::Widget& widget, GtkSnapshot* snapshot, const Rect& placed, const Rect& visible);
    std::size_t tileCount() const { return tiles_.size(); }
    std::size_t drawnTileCount() const {
        return std::size_t(std::count_if(tiles_.begin(), tiles_.end(), [](const Tile& t) { return t.drawn; }));
    }

private:
    struct Tile {
        int x, y, width, height;  // in pixels
        Glib::RefPtr<Gdk::Texture> texture;
        bool drawn = false;
        ImageRef own;  // the tile's pixels copied out, or null to read them from the bitmap
        std::shared_ptr<cairo_surface_t> surface;  // over `own`, made at its first cairo drawing
        int cellX = 0, cellY = 0, cellWidth = 0, cellHeight = 0;  // an overlay's cell it stands for
    };
    Rect destination(const Tile& tile, const Rect& placed) const;
    Rect destination(int x, int y, int width, int height, const Rect& placed) const;
    // Where an overlay's tile shows: its cell, snapped to device pixels of `widget`; with `pastEdges`,
    // its sides on the bitmap's edges a pixel beyond them.
    Rect cellClip(Gtk::Widget* widget, const Tile& tile, const Rect& placed, bool pastEdges = false) const;
    void appendTile(Gtk::Widget* widget, GtkSnapshot* snapshot, const Tile& tile, const Rect& placed) const;
    void drawWithCairo(Gtk::Widget& widget, GtkSnapshot* snapshot, const Rect& placed, const Rect& visible);
    static std::shared_ptr<cairo_surface_t> surfaceOver(const ImageRef& image);
    // Keeps the painted cells of rows top to top + rows, `band` holding them `width_` wide.
    // `band` holds rows bandTop to bandTop + bandRows (a margin beyond the cells' rows included).
    void keepPaintedCells(const std::uint32_t* band, int bandTop, int bandRows, int top, int rows);
    void keepPaintedCellRow(const std::uint32_t* band, int bandTop, int bandRows, int top, int rows);
    Glib::RefPtr<Gdk::Texture> textureOf(Tile& tile);
    // The tiles drawn before that meet any of `areas`.
    void drawDrawnTiles(Gtk::Widget& widget, GtkSnapshot* snapshot, const Rect& placed,
                        const std::vector<Rect>& areas) const;
    ImageRef image_;
    int width_ = 0, height_ = 0;
    std::vector<Tile> tiles_;
    bool cairo_ = false;   // drawn by the cairo renderer: nothing waits for an upload
    std::shared_ptr<cairo_surface_t> surface_;  // over `image_`, for the cairo renderer
    bool sparse_ = false;  // clear tiles were left out
};

// Draws `widget` again on the next frame (a tile left for it); `tick` holds the pending request.
void drawAgainNextFrame(Gtk::Widget& widget, guint& tick);

class VelraCanvasLayerImageView : public Gtk::Widget {
public:
    explicit VelraCanvasLayerImageView(VelraCanvasImageLevelCache& cache = VelraCanvasImageLevelCache::shared());
    ~VelraCanvasLayerImageView() override;

    // `itemID` names the picture's owner in the level's key ("" for none); `logicalSize` is in points.
    // Asks the cache only when the level's key differs from the last one asked for.
    void updateImage(const std::string& itemID, const ImageSource& source, Size logicalSize, double zoom);

    // Has the cache make the level `updateImage` would ask for with these arguments, so that a picture
    // about to be shown (the next screenshot) is ready when it is. Shows nothing.
    void prefetch(const std::string& itemID, const ImageSource& source, Size logicalSize, double zoom);

    // The key of the level asked for last ("" before the first request).
    const std::string& requestKey() const { return requestKey_; }
    // True once what is shown is the level asked for last, or the fallback of a picture that failed.
    bool isShowingLevel() const { return !requestKey_.empty() && (shownKey_ == requestKey_ || failed_); }
    // The bitmap drawn now (null: nothing, or the fallback).
    const ImageRef& shownImage() const { return shownImage_; }
    // The part of the view on screen, in its own coordinates (all of it until set): tiles outside
    // it are neither drawn nor uploaded.
    void setVisibleArea(std::optional<Rect> area);
    bool isShowingFallback() const { return failed_; }
    // The tiles of the bitmap drawn now, and of the one standing in while they are uploaded.
    const TiledTexture* shownTiles() const { return tiles_.get(); }
    const TiledTexture* standInTiles() const { return previousTiles_.get(); }
    // Whether a tile on screen is still to be uploaded (under a GL renderer).
    bool hasTilesToUpload() const;
    // A texture of the whole picture, already uploaded, that the next drawing shows under the
    // level's tiles while some on screen wait for the frame's upload budget (else they all upload
    // at once). Used once; held only while tiles are to be uploaded.
    void setStandIn(Glib::RefPtr<Gdk::Texture> texture) {
        standIn_ = hasTilesToUpload() ? std::move(texture) : nullptr;
    }
    // Its owner shows the picture another way for now (a page drawn from its bitmap at about the
    // canvas's size): the view keeps no uploaded tiles, nor a level standing in, which would stay
    // until it is drawn again. Its tiles upload anew when it is.
    void letGoOfUploads();

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    void applyDeliveredLevel(const std::string& key, const ImageRef& level);
    // Where the picture is drawn, aspect-filled over the bounds (widget coordinates).
    Rect placedPicture(double iw, double ih) const;
    void show(ImageRef image, const std::string& key);

    VelraCanvasImageLevelCache& cache_;
    std::string requestKey_;
    std::string shownKey_;            // the key `shownImage_` serves as the level of
    std::uint64_t shownPicture_ = 0;  // the generation of the picture `shownImage_` shows
    std::uint64_t requestedPicture_ = 0;
    bool requestedFile_ = false;
    // A bitmap far larger than its level, held back until the level comes (shown if none does).
    ImageRef heldBitmap_;
    ImageRef shownImage_;
    std::unique_ptr<TiledTexture> tiles_;
    // What was shown before, standing in where the new level's tiles wait for their upload.
    std::unique_ptr<TiledTexture> previousTiles_;
    std::optional<Rect> visibleArea_;
    Rect lastPlaced_, lastVisible_;  // where the tiles were drawn last
    guint redrawTick_ = 0;
    bool failed_ = false;
    Glib::RefPtr<Gdk::Texture> standIn_;
    bool preparing_ = false;  // the level's tiles upload under the stand-in, none shown yet
    Lifetime lifetime_;
};

}  // namespace velra
