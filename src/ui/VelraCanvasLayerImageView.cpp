#include "ui/VelraCanvasLayerImageView.h"

#include <gdkmm/display.h>
#include <gdkmm/frameclock.h>
#include <gdkmm/monitor.h>
#include <gtkmm/snapshot.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "ui/AssetCatalog.h"
#include "ui/RendererCache.h"

namespace velra {

namespace {

// The application icon a picture that cannot be decoded shows instead. Until the asset is in the
// resource bundle, hasAsset() is false and such a picture shows nothing.
constexpr const char* kFallbackAsset = "velra-app-icon";

// The bytes of new textures drawn in the frame being drawn, for every view alike.
struct UploadBudget {
    gint64 frame = -1;
    std::size_t used = 0;

    bool take(Gtk::Widget& widget, std::size_t bytes) {
        auto clock = widget.get_frame_clock();
        if (!clock) return true;
        const gint64 now = clock->get_frame_counter();
        if (now != frame) {
            frame = now;
            used = 0;
        }
        if (used > 0 && used + bytes > TiledTexture::kUploadBudgetBytes) return false;
        used += bytes;
        return true;
    }
};
UploadBudget uploadBudget;

// The largest level kept to stand in for the tiles of a sharper one during later pans: one of a
// page at about the canvas's size.
constexpr std::size_t kLargestKeptStandInPixels = 2048 * 2048;

graphene_rect_t grapheneRect(const Rect& r) {
    return GRAPHENE_RECT_INIT(float(r.x), float(r.y), float(r.width), float(r.height));
}

}  // namespace

TiledTexture::TiledTexture(ImageRef image) : image_(std::move(image)) {
    if (!image_) return;
    width_ = image_->pixelWidth();
    height_ = image_->pixelHeight();
    for (int y = 0; y < height_; y += kTileSize)
        for (int x = 0; x < width_; x += kTileSize)
            tiles_.push_back({x, y, std::min(kTileSize, width_ - x), std::min(kTileSize, height_ - y), {}, false, nullptr, {}});
}

TiledTexture::TiledTexture(int width, int height, const BandPainter& drawBand) : width_(width), height_(height) {
    sparse_ = true;
    // Bands of a few cells: each band draws every stroke again, clipped. Each is painted a margin
    // beyond its rows, for the cells' margins.
    const int bandRows = kTileSize;
    std::vector<std::uint32_t> band(std::size_t(width) * std::size_t(std::min(bandRows + 2 * kCellMargin, height)));
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        const int paintTop = std::max(0, top - kCellMargin);
        const int paintRows = std::min(height, top + rows + kCellMargin) - paintTop;
        std::fill(band.begin(), band.end(), 0);
        drawBand(band.data(), paintTop, paintRows);
        keepPaintedCells(band.data(), paintTop, paintRows, top, rows);
    }
}

void TiledTexture::keepPaintedCells(const std::uint32_t* band, int bandTop, int bandRows, int top, int rows) {
    // Every cell of strokes is blended over the page each frame: small cells cut to their painted
    // pixels leave the clear ones out.
    for (int cy = 0; cy < rows; cy += kSparseCell)
        keepPaintedCellRow(band, bandTop, bandRows, top + cy, std::min(kSparseCell, rows - cy));
}

void TiledTexture::keepPaintedCellRow(const std::uint32_t* band, int bandTop, int bandRows, int top, int rows) {
    const int w = width_;
    const auto rowAt = [&](int y) { return band + std::size_t(y - bandTop) * std::size_t(w); };
    for (int cx = 0; cx < w; cx += kSparseCell) {
        const int cw = std::min(kSparseCell, w - cx);
        int left = cw, right = -1, first = rows, last = -1;
        for (int y = 0; y < rows; ++y) {
            const std::uint32_t* row = rowAt(top + y) + std::size_t(cx);
            int from = 0;
            while (from < cw && row[from] == 0) ++from;
            if (from == cw) continue;
            int to = cw - 1;
            while (row[to] == 0) --to;
            left = std::min(left, from);
            right = std::max(right, to);
            first = std::min(first, y);
            last = y;
        }
        if (right < 0) continue;
        // The painted pixels and the margin around them, as far as the band reaches, and the bitmap
        // but on the left: a cell painted to the bitmap's left edge keeps a clear column beyond it.
        // A copy's first column is thus never painted inside its cell (see appendTile).
        const int x0 = std::max(-1, cx + left - kCellMargin), x1 = std::min(w - 1, cx + right + kCellMargin);
        const int y0 = std::max(bandTop, top + first - kCellMargin);
        const int y1 = std::min(bandTop + bandRows - 1, top + last + kCellMargin);
        const int tw = x1 - x0 + 1, th = y1 - y0 + 1;
        std::vector<std::uint32_t> copy(std::size_t(tw) * std::size_t(th), 0);
        const int from = std::max(x0, 0);
        for (int y = 0; y < th; ++y) {
            const std::uint32_t* row = rowAt(y0 + y) + std::size_t(from);
            const std::size_t at = std::size_t(y) * std::size_t(tw) + std::size_t(from - x0);
            std::copy(row, row + (x1 - from + 1), copy.begin() + std::ptrdiff_t(at));
        }
        Tile tile{x0, y0, tw, th, {}, false, Image::fromPixels(tw, th, std::move(copy)), {}};
        tile.cellX = cx;
        tile.cellY = top;
        tile.cellWidth = cw;
        tile.cellHeight = rows;
        tiles_.push_back(std::move(tile));
    }
}

std::size_t TiledTexture::tilePixelCount() const {
    std::size_t count = 0;
    for (const Tile& tile : tiles_) count += std::size_t(tile.width) * std::size_t(tile.height);
    return count;
}

Rect TiledTexture::destination(const Tile& tile, const Rect& placed) const {
    return destination(tile.x, tile.y, tile.width, tile.height, placed);
}

Rect TiledTexture::destination(int x, int y, int width, int height, const Rect& placed) const {
    // Shared edges come from the same arithmetic, so neighbouring tiles meet exactly.
    const double sx = placed.width / width_, sy = placed.height / height_;
    const double left = placed.x + x * sx, top = placed.y + y * sy;
    const double right = placed.x + (x + width) * sx, bottom = placed.y + (y + height) * sy;
    return {left, top, right - left, bottom - top};
}

Glib::RefPtr<Gdk::Texture> TiledTexture::textureOf(Tile& tile) {
    if (!tile.texture)
        tile.texture = tile.own ? textureOver(tile.own, 0, 0, tile.width, tile.height)
                                : textureOver(image_, tile.x, tile.y, tile.width, tile.height);
    return tile.texture;
}

namespace {

// How `widget`'s coordinates map to device pixels of its window, where they are only scaled and
// moved on the way (else none).
struct DeviceGrid {
    double sx, sy, ox, oy;
    double snapX(double x) const { return (std::round(x * sx + ox) - ox) / sx; }
    double snapUpX(double x) const { return (std::ceil(x * sx + ox - 1e-6) - ox) / sx; }
    double snapY(double y) const { return (std::round(y * sy + oy) - oy) / sy; }
    Rect snap(const Rect& r) const {
        const double left = snapX(r.x), top = snapY(r.y);
        return {left, top, snapX(r.maxX()) - left, snapY(r.maxY()) - top};
    }
};

std::optional<DeviceGrid> deviceGridOf(Gtk::Widget& widget) {
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    if (!native) return std::nullopt;
    graphene_matrix_t m;
    if (!gtk_widget_compute_transform(widget.gobj(), GTK_WIDGET(native), &m) || !graphene_matrix_is_2d(&m))
        return std::nullopt;
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    graphene_matrix_to_2d(&m, &xx, &yx, &xy, &yy, &x0, &y0);
    if (yx != 0 || xy != 0 || !(xx > 0) || !(yy > 0)) return std::nullopt;
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    const double scale = std::max(1, widget.get_scale_factor());
    return DeviceGrid{xx * scale, yy * scale, (x0 + nx) * scale, (y0 + ny) * scale};
}

}  // namespace

Rect TiledTexture::cellClip(Gtk::Widget* widget, const Tile& tile, const Rect& placed, bool pastEdges) const {
    const Rect cell = destination(tile.cellX, tile.cellY, tile.cellWidth, tile.cellHeight, placed);
    const auto grid = widget ? deviceGridOf(*widget) : std::nullopt;
    const Rect clip = grid ? grid->snap(cell) : cell;
    if (!pastEdges) return clip;
    const double left = tile.cellX == 0 ? std::min(clip.x, placed.x) - 1 : clip.x;
    const double top = tile.cellY == 0 ? std::min(clip.y, placed.y) - 1 : clip.y;
    const double right = tile.cellX + tile.cellWidth >= width_ ? std::max(clip.maxX(), placed.maxX()) + 1 : clip.maxX();
    const double bottom =
        tile.cellY + tile.cellHeight >= height_ ? std::max(clip.maxY(), placed.maxY()) + 1 : clip.maxY();
    return {left, top, right - left, bottom - top};
}

void TiledTexture::letGoOfTextures() {
    for (Tile& tile : tiles_) {
        tile.texture.reset();
        tile.drawn = false;
    }
}

bool TiledTexture::hasDrawnAny(const Rect& placed, const Rect& visible) const {
    if (cairo_) return true;
    return std::any_of(tiles_.begin(), tiles_.end(), [&](const Tile& tile) {
        return tile.drawn && destination(tile, placed).intersects(visible);
    });
}

void TiledTexture::uploadUnseen(Gtk::Widget& widget, GtkSnapshot* snapshot, const Rect& placed, const Rect& visible) {
    for (Tile& tile : tiles_) {
        const Rect shown = destination(tile, placed).intersection(visible);
        if (tile.drawn || shown.isEmpty()) continue;
        if (!uploadBudget.take(widget, std::size_t(tile.width) * tile.height * 4)) return;
        // Drawn over a hundredth of a pixel, which covers no pixel's centre: the renderer uploads
        // the whole texture and fills nothing.
        const graphene_rect_t speck = GRAPHENE_RECT_INIT(float(shown.x), float(shown.y), 0.01f, 0.01f);
        gtk_snapshot_append_texture(snapshot, textureOf(tile)->gobj(), &speck);
        tile.drawn = true;
    }
}

bool TiledTexture::hasDrawn(const Rect& placed, const Rect& visible) const {
    if (cairo_) return true;
    return std::all_of(tiles_.begin(), tiles_.end(), [&](const Tile& tile) {
        return tile.drawn || !destination(tile, placed).intersects(visible);
    });
}

void TiledTexture::drawDrawnTiles(Gtk::Widget& widget, GtkSnapshot* snapshot, const Rect& placed,
                                  const std::vector<Rect>& areas) const {
    for (const Tile& tile : tiles_) {
        const Rect dest = destination(tile, placed);
        if (!tile.drawn || !tile.texture) continue;
        if (std::any_of(areas.begin(), areas.end(), [&](const Rect& area) { return dest.intersects(area); }))
            appendTile(&widget, snapshot, tile, placed);
    }
}

void TiledTexture::appendTile(Gtk::Widget* widget, GtkSnapshot* snapshot, const Tile& tile, const Rect& placed) const {
    const graphene_rect_t bounds = grapheneRect(destination(tile, placed));
    if (!tile.own) {
        gtk_snapshot_append_texture(snapshot, tile.texture->gobj(), &bounds);
        return;
    }
    // A side on the bitmap's edge reaches a pixel past it (no texture lies there). Snapped, it fell
    // within a rounded corner of the page's clip, which GL cuts by way of an offscreen drawing every
    // frame (and the first time, a shader compiled on the main thread: 40 ms on a software rasteriser).
    Rect shown = cellClip(widget, tile, placed, true);
    if (widget && tile.x >= tile.cellX) {
        // The GL renderer keeps small textures in a shared atlas, each with a column beside its left
        // edge that should repeat the edge and holds other pixels of the texture (its top row's):
        // scaled, the pixels along the edge blended them in, a hairline hanging down from a sloped
        // stroke. The copy's first column is clear inside its cell: shown from its second one,
        // nothing reads past it.
        const Rect dest = destination(tile, placed);
        const double past = dest.x + placed.width / width_;
        const auto grid = deviceGridOf(*widget);
        const double left = std::max(shown.x, grid ? grid->snapUpX(past) : std::ceil(past));
        shown = {left, shown.y, std::max(0.0, shown.maxX() - left), shown.height};
    }
    const graphene_rect_t clip = grapheneRect(shown);
    gtk_snapshot_push_clip(snapshot, &clip);
    gtk_snapshot_append_texture(snapshot, tile.texture->gobj(), &bounds);
    gtk_snapshot_pop(snapshot);
}

std::shared_ptr<cairo_surface_t> TiledTexture::surfaceOver(const ImageRef& image) {
    static const cairo_user_data_key_t kPixels{};
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(const_cast<unsigned char*>(image->bytes()), CAIRO_FORMAT_ARGB32,
                                            image->pixelWidth(), image->pixelHeight(), image->stride());
    cairo_surface_set_user_data(surface, &kPixels, new ImageRef(image), +[](void* data) { delete static_cast<ImageRef*>(data); });
    return {surface, cairo_surface_destroy};
}

void TiledTexture::drawWithCairo(Gtk::Widget& widget, GtkSnapshot* snapshot, const Rect& placed, const Rect& visible) {
    cairo_ = true;
    const auto grid = deviceGridOf(widget);
    // The node covers whole device pixels of the part on screen.
    const Rect shown = placed.intersection(visible);
    if (shown.isEmpty()) return;
    Rect area = grid ? Rect{std::floor(shown.x * grid->sx + grid->ox), std::floor(shown.y * grid->sy + grid->oy), 0, 0}
                     : shown;
    if (grid) {
        area.width = std::ceil(shown.maxX() * grid->sx + grid->ox) - area.x;
        area.height = std::ceil(shown.maxY() * grid->sy + grid->oy) - area.y;
        area = {(area.x - grid->ox) / grid->sx, (area.y - grid->oy) / grid->sy, area.width / grid->sx, area.height / grid->sy};
    }
    const double sx = placed.width / width_, sy = placed.height / height_;
    // Bilinear down to half size (the levels are made at most about twice the size shown), the
    // costly filter only below.
    const double pixelsPerTexel = (grid ? grid->sx : std::max(1, widget.get_scale_factor())) * std::min(sx, sy);
    const cairo_filter_t filter = pixelsPerTexel >= 0.5 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD;
    const graphene_rect_t bounds = grapheneRect(area);
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
    const auto paint = [&](const std::shared_ptr<cairo_surface_t>& surface, const Rect& clip, int x, int y) {
        const Rect within = clip.intersection(area);
        if (within.isEmpty()) return;
        cairo_save(cr);
        cairo_rectangle(cr, within.x, within.y, within.width, within.height);
        cairo_clip(cr);
        cairo_translate(cr, placed.x, placed.y);
        cairo_scale(cr, sx, sy);
        // The drawing holds the pixels it reads; a level replaced is let go without a copy.
        setUnchangingSource(cr, surface.get(), x, y);
        cairo_pattern_set_filter(cairo_get_source(cr), filter);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
    };
    if (image_) {
        if (!surface_) surface_ = surfaceOver(image_);
        paint(surface_, placed, 0, 0);  // one piece: nothing to meet
    } else {
        // Each tile within its cell snapped to device pixels: neighbours share the edge, every
        // pixel comes whole from one of them.
        for (Tile& tile : tiles_) {
            const Rect dest = destination(tile, placed);
            if (!dest.intersects(area) || !tile.own) continue;
            if (!tile.surface) tile.surface = surfaceOver(tile.own);
            // A cell's pixels end inside it where nothing more was painted: padded past there, its
            // edge column smeared the rows it shares with a neighbour into a line across the cell.
            Rect clip = cellClip(&widget, tile, placed);
            const double left = tile.x > tile.cellX ? std::max(clip.x, dest.x) : clip.x;
            const double top = tile.y > tile.cellY ? std::max(clip.y, dest.y) : clip.y;
            const double right =
                tile.x + tile.width < tile.cellX + tile.cellWidth ? std::min(clip.maxX(), dest.maxX()) : clip.maxX();
            const double bottom =
                tile.y + tile.height < tile.cellY + tile.cellHeight ? std::min(clip.maxY(), dest.maxY()) : clip.maxY();
            clip = {left, top, right - left, bottom - top};
            if (clip.width > 0 && clip.height > 0) paint(tile.surface, clip, tile.x, tile.y);
        }
    }
    cairo_destroy(cr);
}

bool TiledTexture::draw(Gtk::Widget& widget, GtkSnapshot* snapshot, const Rect& placed, const Rect& visible,
                        const TiledTexture* fallback, bool drawnBeneath) {
    if (tiles_.empty() || placed.isEmpty()) return true;
    if (drawsWithCairo(widget.gobj())) {
        drawWithCairo(widget, snapshot, placed, visible);
        return true;
    }
    // Tiles half a tile's size and more out of sight let go of their texture, and the renderer of
    // its copy: a pan across a zoomed-in page kept the whole level uploaded beside its pixels, and
    // a ring of a whole tile kept tens of megabytes more under a software GL.
    const double margin = kTileSize / 2.0;
    const Rect kept = visible.insetBy(-margin * placed.width / width_, -margin * placed.height / height_);
    bool complete = true;
    std::vector<Tile*> shown;
    std::vector<Rect> waiting;  // where the fallback's tiles stand in
    for (Tile& tile : tiles_) {
        const Rect dest = destination(tile, placed);
        if (!dest.intersects(visible)) {
            if (tile.drawn && !dest.intersects(kept)) {
                tile.texture.reset();
                tile.drawn = false;
            }
            continue;
        }
        if (!tile.drawn) {
            const std::size_t bytes = std::size_t(tile.width) * tile.height * 4;
            const bool fallbackDrawn =
                fallback && fallback != this && fallback->hasDrawn(placed, dest.intersection(visible));
            if ((fallbackDrawn || drawnBeneath) && !uploadBudget.take(widget, bytes)) {
                if (fallbackDrawn && sparse_) {
                    // A few small cells: each cut to its own, so that no stroke is blended twice.
                    const graphene_rect_t clip = grapheneRect(dest);
                    gtk_snapshot_push_clip(snapshot, &clip);
                    fallback->drawDrawnTiles(widget, snapshot, placed, {dest});
                    gtk_snapshot_pop(snapshot);
                } else if (fallbackDrawn) {
                    waiting.push_back(dest);
                }
                complete = false;
                continue;
            }
            if (!fallbackDrawn && !drawnBeneath) uploadBudget.take(widget, bytes);
        }
        shown.push_back(&tile);
    }
    // The fallback's tiles under the waiting ones, each drawn once and whole beneath the tiles
    // drawn: a tile cut to each waiting one by a clip still costs the renderer its whole area, each
    // time (a level twice as coarse drew four times its area for each waiting tile).
    if (!waiting.empty()) fallback->drawDrawnTiles(widget, snapshot, placed, waiting);
    for (Tile* tile : shown) {
        textureOf(*tile);
        appendTile(&widget, snapshot, *tile, placed);
        tile->drawn = true;
    }
    return complete;
}

int levelDisplayScale(const Gtk::Widget& widget) {
    if (widget.get_native()) return std::max(1, widget.get_scale_factor());
    if (auto display = Gdk::Display::get_default()) {
        auto monitors = display->get_monitors();
        if (monitors && monitors->get_n_items() > 0)
            if (auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0)))
                return std::max(1, monitor->get_scale_factor());
    }
    return 2;
}

VelraCanvasLayerImageView::VelraCanvasLayerImageView(VelraCanvasImageLevelCache& cache) : cache_(cache) {
    // Clicks and gestures belong to the views around it.
    set_can_target(false);
    set_overflow(Gtk::Overflow::HIDDEN);
}

VelraCanvasLayerImageView::~VelraCanvasLayerImageView() {
    // The level shown may now be the cache's alone.
    if (shownImage_) cache_.trimSoon();
}

void VelraCanvasLayerImageView::prefetch(const std::string& itemID, const ImageSource& source, Size logicalSize,
                                         double zoom) {
    if (source.empty() || logicalSize.width <= 0 || logicalSize.height <= 0) return;
    const int longSide = std::max(source.pixelWidth(), source.pixelHeight());
    const int pixelSize =
        VelraCanvasImageLevelCache::levelPixelSize(levelDisplayScale(*this), logicalSize, zoom, longSide);
    const std::string key = VelraCanvasImageLevelCache::requestKey(itemID, source.generation(), pixelSize);
    if (!cache_.contains(key) && !cache_.isPending(key)) cache_.levelImage(key, source, pixelSize, nullptr);
}

void VelraCanvasLayerImageView::letGoOfUploads() {
    if (tiles_) tiles_->letGoOfTextures();
    previousTiles_.reset();
}

void VelraCanvasLayerImageView::updateImage(const std::string& itemID, const ImageSource& source, Size logicalSize,
                                            double zoom) {
    if (source.empty()) {
        if (requestKey_.empty() && !shownImage_) return;
        requestKey_.clear();
        shownKey_.clear();
        failed_ = false;
        heldBitmap_.reset();
        show(nullptr, "");
        return;
    }
    const int longSide = std::max(source.pixelWidth(), source.pixelHeight());
    const int pixelSize =
        VelraCanvasImageLevelCache::levelPixelSize(levelDisplayScale(*this), logicalSize, zoom, longSide);
    const std::string key = VelraCanvasImageLevelCache::requestKey(itemID, source.generation(), pixelSize);
    if (key == requestKey_) return;
    requestKey_ = key;
    requestedPicture_ = source.generation();
    requestedFile_ = !source.image();
    failed_ = false;
    ImageRef now = cache_.levelImage(key, source, pixelSize,
                                     [this, alive = lifetime_.token()](const std::string& delivered, const ImageRef& level) {
                                         if (alive) applyDeliveredLevel(delivered, level);
                                     });
    const bool final = !cache_.isPending(key);
    heldBitmap_.reset();
    // A picture many times larger than its level (a full screenshot in a thumbnail) is not drawn
    // while the level is made: scaling it down costs a renderer far more each frame than the
    // level's short wait, a software one most.
    if (!final && now && now == source.image() && longSide > 4 * pixelSize) {
        heldBitmap_ = std::move(now);
        now = nullptr;
    }
    if (now)
        show(now, final ? key : "");
    else if (shownPicture_ != source.generation())
        show(nullptr, "");  // another picture's level is never shown in the meantime
}

void VelraCanvasLayerImageView::applyDeliveredLevel(const std::string& key, const ImageRef& level) {
    if (key != requestKey_) return;
    ImageRef held = std::move(heldBitmap_);
    if (level) {
        show(level, key);
    } else if (requestedFile_) {
        failed_ = true;
        show(nullptr, "");
    } else if (held) {
        show(held, key);  // no level could be made: the bitmap itself
    } else {
        shownKey_ = key;  // the bitmap already shown is all there is
    }
}

void VelraCanvasLayerImageView::show(ImageRef image, const std::string& key) {
    shownKey_ = key;
    if (image == shownImage_) return;
    const bool samePicture = image && shownImage_ && shownPicture_ == requestedPicture_;
    if (shownImage_) cache_.trimSoon();
    shownImage_ = std::move(image);
    shownPicture_ = shownImage_ ? requestedPicture_ : 0;
    // Another level of the same picture stands in until the new one's tiles are up; a level only
    // partly drawn keeps the one before it.
    // Under cairo nothing waits for an upload: no stand-in is needed, nor its memory.
    if (drawsWithCairo(gobj()))
        previousTiles_.reset();
    else if (samePicture && tiles_ && (!previousTiles_ || tiles_->hasDrawn(lastPlaced_, lastVisible_)))
        previousTiles_ = std::move(tiles_);
    else if (!samePicture)
        previousTiles_.reset();
    tiles_ = shownImage_ ? std::make_unique<TiledTexture>(shownImage_) : nullptr;
    queue_draw();
}

void VelraCanvasLayerImageView::setVisibleArea(std::optional<Rect> area) {
    if (area == visibleArea_) return;
    visibleArea_ = area;
    queue_draw();
}

void drawAgainNextFrame(Gtk::Widget& widget, guint& tick) {
    // Not queue_draw from inside a snapshot, which the drawing just under way would clear.
    if (tick) return;
    tick = widget.add_tick_callback([&widget, &tick](const Glib::RefPtr<Gdk::FrameClock>&) {
        tick = 0;
        widget.queue_draw();
        return false;
    });
}

Gtk::SizeRequestMode VelraCanvasLayerImageView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void VelraCanvasLayerImageView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                              int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

Rect VelraCanvasLayerImageView::placedPicture(double iw, double ih) const {
    const double width = get_width(), height = get_height();
    const double fill = std::max(width / iw, height / ih);
    const double dw = iw * fill, dh = ih * fill;
    return {(width - dw) / 2, (height - dh) / 2, dw, dh};
}

bool VelraCanvasLayerImageView::hasTilesToUpload() const {
    if (!tiles_ || failed_ || get_width() <= 0 || get_height() <= 0) return false;
    const Rect bounds{0, 0, double(get_width()), double(get_height())};
    const Rect visible = visibleArea_ ? visibleArea_->intersection(bounds) : bounds;
    return !tiles_->hasDrawn(placedPicture(tiles_->pixelWidth(), tiles_->pixelHeight()), visible);
}

void VelraCanvasLayerImageView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int width = get_width(), height = get_height();
    if (width <= 0 || height <= 0) return;
    Glib::RefPtr<Gdk::Texture> fallback;
    if (failed_ && AssetCatalog::shared().hasAsset(kFallbackAsset))
        fallback = AssetCatalog::shared().asset(kFallbackAsset, std::max(width, height) * levelDisplayScale(*this));
    if (!fallback && !tiles_) return;
    // Aspect fill: the picture covers the bounds, its overflow cut off by the clip.
    const Rect placed = fallback ? placedPicture(fallback->get_width(), fallback->get_height())
                                 : placedPicture(tiles_->pixelWidth(), tiles_->pixelHeight());
    const graphene_rect_t clip = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    gtk_snapshot_push_clip(snapshot->gobj(), &clip);
    if (fallback) {
        const graphene_rect_t rect =
            GRAPHENE_RECT_INIT(float(placed.x), float(placed.y), float(placed.width), float(placed.height));
        gtk_snapshot_append_texture(snapshot->gobj(), fallback->gobj(), &rect);
    } else {
        const Rect bounds{0, 0, double(width), double(height)};
        const Rect visible = visibleArea_ ? visibleArea_->intersection(bounds) : bounds;
        // The stand-in is drawn once, whole, under the tiles: a texture cut to each waiting tile
        // by a clip still costs the renderer its whole area, each time.
        const auto standIn = std::exchange(standIn_, {});
        const bool beneath = standIn && !tiles_->hasDrawn(placed, visible);
        // Nothing of the level on screen yet (the page was drawn from its bitmap until now): its
        // tiles upload out of sight and the stand-in alone is drawn until they all have, one
        // layer for the renderer to fill instead of two.
        if (!beneath)
            preparing_ = false;
        else if (!tiles_->hasDrawnAny(placed, visible))
            preparing_ = true;
        if (preparing_) tiles_->uploadUnseen(*this, snapshot->gobj(), placed, visible);
        if (beneath) {
            const graphene_rect_t whole = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
            gtk_snapshot_append_texture(snapshot->gobj(), standIn->gobj(), &whole);
        }
        if (preparing_ || !tiles_->draw(*this, snapshot->gobj(), placed, visible, previousTiles_.get(), beneath))
            drawAgainNextFrame(*this, redrawTick_);
        else if (previousTiles_ && (previousTiles_->pixelWidth() > tiles_->pixelWidth() ||
                                    previousTiles_->tilePixelCount() > kLargestKeptStandInPixels))
            // A larger level than needed is not kept for later pans, nor a large one: with its
            // uploaded tiles it cost as much as the level shown.
            previousTiles_.reset();
        lastPlaced_ = placed;
        lastVisible_ = visible;
    }
    gtk_snapshot_pop(snapshot->gobj());
}

}  // namespace velra
