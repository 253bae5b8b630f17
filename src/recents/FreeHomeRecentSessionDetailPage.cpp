/*
 * Shows one session in full: a blurred backdrop, a scrolling column of rows and a footer that
 * blurs and darkens the bottom edge. Watched model values drive it in two ways. A change of
 * session runs rebuild, which throws the column away and builds a new one, while the reveal stage
 * merely poses the rows already there. The backdrop is rendered on a background thread and checked
 * against the current source before it is shown. Bindings come in two sets, one for the life of
 * the page and one for the rows of a single session.
 */
#include "recents/FreeHomeRecentSessionDetailPage.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <cmath>
#include <cstring>

#include "core/BackgroundWork.h"
#include "recents/FreeHomeRecentRow.h"
#include "recents/FreeHomeRecentScreenshotViewer.h"
#include "recents/RecentsLayout.h"
#include "ui/BackdropBlurs.h"
#include "ui/BackgroundBin.h"
#include "ui/BlurKernel.h"
#include "ui/FreeHomeStyle.h"
#include "ui/ImageResampling.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/TextLabel.h"
#include "ui/VelraCanvasLayerImageView.h"

namespace velra {

namespace {
constexpr double kFooterHeight = 26;
constexpr double kBackdropBlur = 22;
constexpr double kBackdropZoom = 1.2;
// The backdrop is blurred at half a point per pixel: a 22-point blur leaves no finer detail.
constexpr double kBackdropPixelsPerPoint = 0.5;

// The variable blur along the page's bottom edge.
class FooterBlur : public BackdropView {
public:
    FooterBlur() : Glib::ObjectBase("RecentSessionFooterBlur"), BackdropView() {}

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        // Static, so the stops are built once and shared by all frames. They rise slowly at first,
        // which keeps the blur's upper edge from showing as a line.
        static const BlurMaskStops stops{{0, 0}, {0.25, 0.03}, {0.6, 0.3}, {0.85, 0.7}, {1, 1}};
        paintVariableBlur(snapshot->gobj(), sampler_, 7, stops, bounds());
    }
};

// The darkening under it: clear, black at 0.42 at 58 %, black at 0.92 at the bottom.
class FooterShade : public BackdropView {
public:
    FooterShade() : Glib::ObjectBase("RecentSessionFooterShade"), BackdropView() {}

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const Rect b = bounds();
        const Gdk::RGBA black = colorFromHex("000000");
        // Stops must be in ascending order. In the 26-point footer the middle one lies about 15
        // points down.
        const GskColorStop stops[3] = {{0, *withOpacity(black, 0).gobj()},
                                       {0.58f, *withOpacity(black, 0.42).gobj()},
                                       {1, *withOpacity(black, 0.92).gobj()}};
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
        const graphene_point_t from = GRAPHENE_POINT_INIT(0, 0);
        const graphene_point_t to = GRAPHENE_POINT_INIT(0, float(b.height));
        gtk_snapshot_append_linear_gradient(snapshot->gobj(), &area, &from, &to, stops, 3);
    }
};

Gtk::Label* line(const std::string& text, const TextStyle& style) {
    auto* label = makeTextLabel(text, style);
    // The label asks for about one character and expands into its row, so a long title doesn't set
    // the width.
    label->set_max_width_chars(1);
    label->set_hexpand(true);
    return label;
}

Gtk::Widget* makeSummaryCard(const RecentPresentationSession& session) {
    auto* card = Gtk::make_managed<FrameStack>();
    card->setNaturalSize(Size{400, 106});
    card->set_size_request(400, 106);
    card->add(*Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(24),
                                               ShapeFill::solid(withOpacity(colorFromHex("000000"), 0.55)),
                                               ShapeStroke{homeWhite(0.14), 1}));
    card->add(*makeRecentSessionPreview(session, 16, 0.14, false), [](Size s) {
        return Rect{8, (s.height - 90) / 2, 171, 90};
    });
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
    texts->set_valign(Gtk::Align::CENTER);
    texts->append(*line(recentRowKindLine(session), {14, PANGO_WEIGHT_NORMAL, homeWhite(0.34)}));
    texts->append(*line(session.title, {14, PANGO_WEIGHT_NORMAL, homeWhite(0.9)}));
    texts->append(*makeRecentScreenshotCountLine(session.fullScreenScreenshots.size()));
    // Starts at 195 like the row's texts, but is 400 − 195 − 8 = 197 wide, as there is no chevron
    // to leave room for.
    card->add(*texts, [](Size s) { return Rect{8 + 171 + 16, 0, s.width - 8 - 171 - 16 - 8, s.height}; });
    return card;
}

// A row of the actions panel: its icon, its title and space, the whole 400 × 48 clickable.
Gtk::Widget* makeActionRow(const char* title, const char* asset, const char* symbol, std::function<void()> action) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    // 370 plus the two margins of 15 makes the full 400.
    row->set_size_request(400 - 30, 48);
    row->set_margin_start(15);
    row->set_margin_end(15);
    row->append(*makeHomeIcon(asset, symbol, 20, homeWhite(0.42)));
    auto* label = makeTextLabel(title, {16, PANGO_WEIGHT_NORMAL, homeWhite(0.8)});
    label->set_valign(Gtk::Align::CENTER);
    row->append(*label);
    return makeStyledButton(*row, VelraShape::rectangle(), std::move(action), {}).region;
}

void setActionEnabled(Gtk::Widget& row, bool enabled) {
    row.set_sensitive(enabled);
    row.set_opacity(enabled ? 1 : 0.42);
}
}  // namespace

// ---- The header backdrop ----

struct RecentSessionHeaderBackdrop::State {
    // The generation of the source last set. Results that carry another one are out of date.
    std::uint64_t generation = 0;
    Glib::RefPtr<Gdk::Texture> texture;
    // Counts the renders that were accepted, leaving out those dropped as stale.
    int blurs = 0;
};

// The view holds the one lasting reference to the state; background jobs get a weak one and can
// tell from it that the view is gone.
RecentSessionHeaderBackdrop::RecentSessionHeaderBackdrop()
    : Glib::ObjectBase("RecentSessionHeaderBackdrop"), state_(std::make_shared<State>()) {
    set_can_target(false);
}

RecentSessionHeaderBackdrop::~RecentSessionHeaderBackdrop() = default;

bool RecentSessionHeaderBackdrop::isReady() const { return bool(state_->texture); }
int RecentSessionHeaderBackdrop::blurCount() const { return state_->blurs; }

// Runs off the main thread, so it uses its arguments alone and touches no widget. It returns null
// for a missing picture, a size of zero or less, or a failed resampling.
ImageRef RecentSessionHeaderBackdrop::render(const ImageRef& image, int pixelWidth, int pixelHeight) {
    if (!image || pixelWidth <= 0 || pixelHeight <= 0) return nullptr;
    const double w = image->pixelWidth(), h = image->pixelHeight();
    // Aspect fill, then the 1.2 zoom about the centre: the part of the picture that shows.
    const double fill = std::max(pixelWidth / w, pixelHeight / h) * kBackdropZoom;
    // For a 200 × 100 frame and a 400 × 400 picture, fill is 0.5 × 1.2 = 0.6, so the crop is about
    // 333 × 167, taken from the middle. The min keeps it within the picture.
    const double cropW = std::min(w, pixelWidth / fill), cropH = std::min(h, pixelHeight / fill);
    ImageRef scaled = resampleImage(*image, {(w - cropW) / 2, (h - cropH) / 2, cropW, cropH}, pixelWidth, pixelHeight);
    if (!scaled) return nullptr;
    // The blur works in place, so the scaled pixels are copied first. The copy takes whole strides
    // and is read below as width × 4 bytes a row, so rows must carry no padding.
    PixelBuffer buffer{pixelWidth, pixelHeight,
                       std::vector<std::uint8_t>(scaled->bytes(), scaled->bytes() + std::size_t(scaled->stride()) * pixelHeight)};
    // 22 points × 0.5 pixels per point is 11 pixels. The blur comes before the mask so that the
    // fade isn't smeared by it.
    gaussianBlur(buffer, kBackdropBlur * kBackdropPixelsPerPoint);
    // Black at 0.55 over the whole frame (premultiplied: colour × 0.45, alpha + 0.55 of the rest).
    for (std::size_t i = 0; i < buffer.bytes.size(); i += 4) {
        std::uint8_t* p = buffer.bytes.data() + i;
        // A colour byte of 200 becomes 90.
        for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(std::lround(p[k] * 0.45));
        // An alpha of 255 stays 255 (114.75 + 140.25), and a clear pixel ends up at 140, which is
        // the black layer alone.
        p[3] = std::uint8_t(std::lround(p[3] * 0.45 + 255 * 0.55));
    }
    // The mask: opaque down to 48 %, clear at the bottom.
    applyRowMask(buffer, [&](int y) {
        // Measured at the middle of the row. At 0.74 the mask is 1 − 0.26 / 0.52 = 0.5. The max
        // keeps rounding at the last rows from going below zero.
        const double at = (y + 0.5) / pixelHeight;
        return at <= 0.48 ? 1.0 : std::max(0.0, 1 - (at - 0.48) / 0.52);
    });
    std::vector<std::uint32_t> pixels(std::size_t(pixelWidth) * pixelHeight);
    // Byte for byte, so each pixel keeps its channel order in memory.
    std::memcpy(pixels.data(), buffer.bytes.data(), buffer.bytes.size());
    return Image::fromPixels(pixelWidth, pixelHeight, std::move(pixels));
}

void RecentSessionHeaderBackdrop::setSource(const ImageSource& source) {
    // The same picture set again costs nothing, so rebuilds for other reasons don't blur it once
    // more.
    if (source.generation() == state_->generation) return;
    state_->generation = source.generation();
    // The old picture goes at once, so the previous session's backdrop isn't shown while the new
    // one is rendered. With an empty source it stays blank.
    state_->texture.reset();
    queue_draw();
    if (!source) return;
    std::weak_ptr<State> weak = state_;
    const std::uint64_t generation = source.generation();
    // The size in pixels is cut down to whole numbers.
    const int pw = int(width * kBackdropPixelsPerPoint), ph = int(height * kBackdropPixelsPerPoint);
    runInBackground(
        [source, pw, ph] {
            // A source may have just a file and no decoded picture; the decoding then happens
            // here, off the main thread.
            ImageRef image = source.image();
            if (!image && source.file()) image = codec::decodeFile(*source.file());
            return render(image, pw, ph);
        },
        [this, weak, generation](ImageRef result) {
            // The lock comes before any use of this: if it fails, the view has been destroyed. If
            // source 7 was set while 5 was rendering, the result for 5 is dropped here. This must
            // run on the main thread, as it changes the widget.
            auto state = weak.lock();
            if (!state || state->generation != generation) return;
            state->texture = textureOf(result);
            ++state->blurs;
            queue_draw();
        });
}

void RecentSessionHeaderBackdrop::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                                int& minimumBaseline, int& naturalBaseline) const {
    // Asks for no space of its own; the page gives it a fixed frame. A baseline of −1 means there
    // is none.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void RecentSessionHeaderBackdrop::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!state_->texture) return;
    // Drawn at the full size in points, which stretches the half-resolution texture to twice its
    // pixels.
    const graphene_rect_t at = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    gtk_snapshot_append_texture(snapshot->gobj(), state_->texture->gobj(), &at);
}

// ---- The page ----

FreeHomeRecentSessionDetailPage::FreeHomeRecentSessionDetailPage(RecentsModel& recents)
    : Glib::ObjectBase("FreeHomeRecentSessionDetailPage"), recents_(recents) {
    setClip([] { return VelraShape::rectangle(); });
    // Children are added from back to front: backdrop, scrolling column, footer.
    backdrop_ = Gtk::make_managed<RecentSessionHeaderBackdrop>();
    backdropBin_ = Gtk::make_managed<EffectBin>(*backdrop_);
    backdropBin_->set_can_target(false);
    add(*backdropBin_, [](Size) { return Rect{0, 0, RecentSessionHeaderBackdrop::width, RecentSessionHeaderBackdrop::height}; });

    scroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    // EXTERNAL scrolls without a scrollbar and without forcing the content's height on the page.
    // NEVER makes the width follow the content.
    scroll_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    scroll_->set_kinetic_scrolling(false);
    add(*scroll_, [](Size s) { return Rect{0, 0, width, s.height}; });

    auto* footer = Gtk::make_managed<FrameStack>();
    footer->add(*Gtk::make_managed<FooterBlur>());
    footer->add(*Gtk::make_managed<FooterShade>());
    footerBin_ = Gtk::make_managed<EffectBin>(*footer);
    footerBin_->set_can_target(false);
    // Stays at the bottom edge while the rows scroll beneath it: on a page 600 high, y is 574.
    add(*footerBin_, [](Size s) { return Rect{0, s.height - kFooterHeight, width, kFooterHeight}; });

    bindings_.watch([this] { rebuild(); }, recents.selectedRecentSessionID, recents.recentSessions,
                    recents.loadedRecentAccountID);
    bindings_.watch([this] { applyStage(); }, recents.recentSessionDetailRevealStage);
    bindings_.effect(
        backdropBin_->model(), [this] { return Effect{.opacity = recents_.recentSessionBackdropOpacity.get()}; },
        recents.recentSessionBackdropOpacity);
    bindings_.effect(
        footerBin_->model(),
        [this] { return Effect{.opacity = recents_.isRecentSessionFooterFadeVisible.get() ? 1.0 : 0.0}; },
        recents.isRecentSessionFooterFadeVisible);
    signal_destroy().connect([this] {
        bindings_.disconnect();
        rowBindings_.disconnect();
    });
}

FreeHomeRecentSessionDetailPage::~FreeHomeRecentSessionDetailPage() {
    bindings_.disconnect();
    rowBindings_.disconnect();
}

// Wraps a row in a bin and records it with the stage that reveals it and the distance it rises.
// Needs content_ to be set, and the order of the calls is the order on the page.
EffectBin* FreeHomeRecentSessionDetailPage::addRow(Gtk::Widget& row, double inset, RevealedRow reveal) {
    row.set_margin_start(int(inset));
    row.set_margin_end(int(inset));
    auto* bin = Gtk::make_managed<EffectBin>(row);
    // The row fades as one picture, so overlapping parts don't show through each other halfway.
    bin->setCompositingGroup(true);
    content_->append(*bin);
    rows_.push_back({bin, reveal});
    return bin;
}

void FreeHomeRecentSessionDetailPage::addSpace(double height) {
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_size_request(-1, int(height));
    content_->append(*space);
}

void FreeHomeRecentSessionDetailPage::rebuild() {
    const auto session = recents_.selectedRecentSession();
    // Covers what the column is built from. The selected screenshot is left out on purpose of the
    // rebuild: the viewer, the controls and the action rows follow it through their own bindings.
    const std::string key = session ? session->id.toString() + "|" + session->title + "|" +
                                           std::to_string(session->fullScreenScreenshots.size()) + "|" +
                                           std::to_string(session->previewImage.generation())
                                     : std::string();
    if (key == shownKey_) return;
    shownKey_ = key;
    // Must come before the child is unset: these watchers hold bare pointers to the rows that are
    // about to go. The lists and pointers below are cleared for the same reason.
    rowBindings_.disconnect();
    rows_.clear();
    viewer_ = nullptr;
    controls_ = nullptr;
    deleteButton_ = nullptr;
    retention_ = nullptr;
    scroll_->unset_child();
    if (!session) return;
    backdrop_->setSource(session->previewImage);

    content_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    content_->set_size_request(int(width), -1);
    addSpace(52);
    addRow(*makeSummaryCard(*session), 10, {1, 10});
    addSpace(10);
    viewer_ = Gtk::make_managed<FreeHomeRecentScreenshotViewerCard>(recents_);
    addRow(*viewer_, 10, {2, 10});
    addSpace(10);
    controls_ = Gtk::make_managed<FreeHomeRecentScreenshotControlsRow>(recents_);
    addRow(*controls_, 10, {3, 8});
    addSpace(10);

    // The actions panel: Quick Look waits for a selected screenshot, Locate for one with a file.
    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* quickLook = makeActionRow("Open in Quick Look", "quick-look-icon", "rectangle.on.rectangle",
                                    [this] { recents_.openSessionScreenshotsInViewer(false); });
    actions->append(*quickLook);
    auto* divider = Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(homeWhite(0.07)));
    divider->set_size_request(-1, 2);
    divider->set_margin_start(14);
    divider->set_margin_end(14);
    actions->append(*divider);
    auto* locate = makeActionRow("Locate in Files", "locate-in-finder-icon", "face.smiling",
                                 [this] { recents_.revealSelectedRecentScreenshot(); });
    actions->append(*locate);
    auto* panel = Gtk::make_managed<BackgroundBin>(*makeRecentsContainerSurface(VelraShape::roundedRectangle(24)),
                                                   *actions);
    addRow(*panel, 10, {4, 8});
    // Belongs to the row bindings because it captures the two rows by pointer.
    rowBindings_.watch(
        [this, quickLook, locate] {
            const auto shot = recents_.selectedRecentScreenshot();
            setActionEnabled(*quickLook, shot.has_value());
            setActionEnabled(*locate, shot && shot->fileURL);
        },
        recents_.selectedRecentScreenshotIndex, recents_.recentSessions);

    // Without screenshots this row is left out and deleteButton_ stays null.
    if (!session->fullScreenScreenshots.empty()) {
        addSpace(18);
        auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        label->set_size_request(400, 50);
        label->set_halign(Gtk::Align::CENTER);
        auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        inner->set_halign(Gtk::Align::CENTER);
        inner->set_hexpand(true);
        inner->set_margin_start(15);
        inner->set_margin_end(15);
        inner->append(*makeHomeIcon("delete-screenshot-icon", "trash", 20, withOpacity(colorFromHex("FA2222"), 0.6)));
        auto* title = makeTextLabel("Delete this session", {16, PANGO_WEIGHT_NORMAL, withOpacity(colorFromHex("FA2222"), 0.9)});
        title->set_valign(Gtk::Align::CENTER);
        inner->append(*title);
        label->append(*inner);
        auto* shaped = Gtk::make_managed<BackgroundBin>(*makeDestructiveSurface(VelraShape::capsule()), *label);
        const Uuid id = session->id;
        auto styled = ScaleOnlyBounceButtonStyle::lively().makeButton(*shaped, [this, id] {
            // Looks the session up again at the click, so the request carries its current record,
            // and does nothing if another session has been selected since.
            if (auto s = recents_.selectedRecentSession(); s && s->id == id) recents_.requestRecentSessionDeletion(*s);
        });
        deleteButton_ = styled.region;
        addRow(*styled.region, 10, {5, 8});
    }
    addSpace(18);

    // The information block.
    auto* info = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    const TextStyle infoStyle{13, PANGO_WEIGHT_NORMAL, homeWhite(0.22)};
    const auto lines = recents_.sessionDetailInfoLines(*session);
    // Leaves out the last line, whose place the retention label below takes: of four lines, three
    // are added. Writing it as i + 1 also keeps an empty list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) info->append(*line(lines[i], infoStyle));
    retention_ = line("", infoStyle);
    retentionBin_ = Gtk::make_managed<EffectBin>(*retention_);
    info->append(*retentionBin_);
    addRow(*info, 20, {5, 8});
    addSpace(28);
    rowBindings_.watch(
        [this, shown = *session] {
            const std::string text = recents_.retentionNoticeText(shown);
            if (retention_->get_text() == Glib::ustring(text)) return;
            // The new notice cross-fades in.
            retention_->set_text(text);
            retentionBin_->setEffect({.opacity = 0});
            retentionBin_->animateTo({}, Animation::timingCurve(kRevealEasing, 0.28));
        },
        recents_.savedRetentionPeriod());

    scroll_->set_child(*content_);
    withoutViewAnimation([&] { applyStage(); });
}

void FreeHomeRecentSessionDetailPage::applyStage() {
    const int stage = recents_.recentSessionDetailRevealStage.get();
    for (auto& [bin, reveal] : rows_) {
        const bool shown = stage >= reveal.stage;
        followEffect(bin->model(), {.opacity = shown ? 1.0 : 0.0, .offsetY = shown ? 0.0 : reveal.drop});
    }
}

}  // namespace velra
