/*
 * Turns recent sessions into rows: a label with preview, texts and chevron, wrapped in a button
 * and then in an effect bin that can fade and drop it. The column compares a key per session with
 * those on show and rebuilds all rows when the lists differ. Revealing is separate: it takes a
 * count and poses the existing rows and hairlines by their index. The preview, count and kind
 * helpers are free functions, so other views can build the same parts.
 */
#include "recents/FreeHomeRecentRow.h"

#include "recents/RecentsPictureLevels.h"
#include "recents/RecentsLayout.h"
#include "ui/FreeHomeStyle.h"
#include "ui/KeyboardReach.h"
#include "ui/PixelPictureBin.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"
#include "ui/TextLabel.h"
#include "ui/VelraPagePreviewImage.h"

namespace velra {

namespace {
constexpr double kPreviewWidth = 171;
constexpr double kPreviewHeight = 90;
constexpr double kHiddenDrop = 10;

// g_get_real_time counts microseconds since the epoch, hence the division to get seconds.
double nowSeconds() { return double(g_get_real_time()) / 1e6; }

// Joins the values whose change must rebuild a row. The preview's generation stands in for its
// pixels, so no picture is compared.
std::string keyOf(const RecentPresentationSession& s) {
    return s.id.toString() + "|" + s.title + "|" + std::to_string(s.fullScreenScreenshots.size()) + "|" +
           std::to_string(s.date) + "|" + std::to_string(s.previewImage.generation());
}
}  // namespace

Gtk::Widget* makeRecentScreenshotCountLine(std::size_t count) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    line->append(*makeHomeIcon("recent-screenshots-icon", "rectangle.on.rectangle", 18, homeWhite(0.5)));
    // 0 gives "0 Screenshots", 1 gives "1 Screenshot".
    const std::string text = std::to_string(count) + (count == 1 ? " Screenshot" : " Screenshots");
    auto* label = makeTextLabel(text, {14, PANGO_WEIGHT_NORMAL, homeWhite(0.5)});
    label->set_valign(Gtk::Align::CENTER);
    line->append(*label);
    return line;
}

std::string recentRowKindLine(const RecentPresentationSession& session) {
    // The text is worked out against the clock once, when the line is built; it doesn't move on by
    // itself as time passes.
    return recentRowDateText(session.date, nowSeconds()) + " \u2022 " + std::string(rawValue(session.kind));
}

Gtk::Widget* makeRecentSessionPreview(const RecentPresentationSession& session, double radius, double veilOpacity,
                                      bool showsFileIcon) {
    auto* stack = Gtk::make_managed<FrameStack>();
    stack->setNaturalSize(Size{kPreviewWidth, kPreviewHeight});
    // The radius is captured by value because the clip function outlives this call.
    stack->setClip([radius] { return VelraShape::roundedRectangle(radius); });
    auto* image = Gtk::make_managed<VelraPagePreviewImage>(recentRowPreviewLevels());
    image->setSource(session.previewImage);
    stack->add(*image);
    if (session.kind == RecentSessionKind::image) {
        stack->add(*Gtk::make_managed<ShapeSurface>(VelraShape::rectangle(),
                                                   ShapeFill::solid(withOpacity(colorFromHex("000000"), veilOpacity))));
        if (showsFileIcon) {
            auto* icon = makeHomeIcon("file-picker-icon", "photo", 24, homeWhite(1));
            // In the 171 × 90 frame this puts the icon at (73.5, 33).
            stack->add(*icon, [](Size s) { return Rect{(s.width - 24) / 2, (s.height - 24) / 2, 24, 24}; });
        }
    }
    stack->add(*Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(radius), std::nullopt,
                                               ShapeStroke{homeWhite(0.18), 0.5}));
    // Clicks pass through to the row's button.
    stack->set_can_target(false);
    // Drawn from one picture of its pixels under cairo: the photo level, its clip, veil and stroke
    // would cost every frame of the rows' transitions.
    auto* picture = Gtk::make_managed<PixelPictureBin>(*stack);
    picture->set_can_target(false);
    return picture;
}

FreeHomeRecentRowLabel::FreeHomeRecentRowLabel(const RecentPresentationSession& session)
    : Glib::ObjectBase("FreeHomeRecentRowLabel") {
    setNaturalSize(Size{width, height});
    set_size_request(int(width), int(height));
    // (106 − 90) / 2 = 8, so the preview has the same 8 points to its left, above and below.
    add(*makeRecentSessionPreview(session, 16, 0.2, true),
        [](Size s) { return Rect{8, (s.height - kPreviewHeight) / 2, kPreviewWidth, kPreviewHeight}; });

    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
    texts->set_valign(Gtk::Align::CENTER);
    texts->append(*makeTextLabel(recentRowKindLine(session), {14, PANGO_WEIGHT_NORMAL, homeWhite(0.34)}));
    title_ = makeTextLabel(session.title, {14, PANGO_WEIGHT_NORMAL, homeWhite(0.9)});
    // Asks for about one character and then expands, so the title's length doesn't set the width.
    title_->set_max_width_chars(1);
    title_->set_hexpand(true);
    texts->append(*title_);
    texts->append(*makeRecentScreenshotCountLine(session.fullScreenScreenshots.size()));
    // 8 inset, the preview, 16 spacing; the chevron (18 + 2) and 18 inset on the right.
    const double textX = 8 + kPreviewWidth + 16;
    // At 400 wide the texts start at 195 and get 400 − 195 − 54 = 151, ending at 346, which is 16
    // before the chevron at 362.
    add(*texts, [textX](Size s) { return Rect{textX, 0, s.width - textX - 16 - 20 - 18, s.height}; });

    auto* chevron = Gtk::make_managed<PermissionAssetIcon>("", "chevron.right", 16);
    chevron->setForeground(homeWhite(0.34));
    chevron->set_can_target(false);
    add(*chevron, [](Size s) { return Rect{s.width - 18 - 2 - 18, (s.height - 18) / 2, 18, 18}; });
}

RecentRowsColumn::RecentRowsColumn(Open open)
    : Glib::ObjectBase("RecentRowsColumn"), Gtk::Box(Gtk::Orientation::VERTICAL, 0), open_(std::move(open)) {
    set_size_request(int(FreeHomeRecentRowLabel::width), -1);
    set_valign(Gtk::Align::START);
}

void RecentRowsColumn::setSessions(const std::vector<RecentPresentationSession>& sessions) {
    std::vector<std::string> keys;
    for (const auto& s : sessions) keys.push_back(keyOf(s));
    // Order counts as well as content. Returning here keeps the present rows, along with any
    // reveal they are in the middle of.
    if (keys == shownKeys_) return;
    shownKeys_ = keys;
    for (auto& row : rows_) {
        // Removing a managed widget lets go of it, so the pointers in rows_ are stale until the
        // clear below.
        remove(*row.bin);
        if (row.separator) remove(*row.separator);
    }
    rows_.clear();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        auto* label = Gtk::make_managed<FreeHomeRecentRowLabel>(sessions[i]);
        // The handler keeps its own copy of the session, as the caller's vector may be gone by the
        // time of the click.
        auto styled = makeStyledButton(*label, VelraShape::rectangle(), [this, s = sessions[i]] { open_(s); }, {});
        // The row spans the list's clipped card: its ring goes inside, along the card's corners.
        styled.button->setFocusRingInside(VelraShape::roundedRectangle(recents_layout::cornerRadius));
        Row row;
        row.bin = Gtk::make_managed<EffectBin>(*styled.region);
        append(*row.bin);
        // Three rows get two hairlines; the last row's separator stays null.
        if (i + 1 < sessions.size()) {
            auto* hairline = Gtk::make_managed<ShapeSurface>(VelraShape::rectangle(),
                                                             ShapeFill::solid(colorFromHex("1C1C1C")));
            hairline->set_size_request(-1, int(recents_layout::separatorHeight));
            row.separator = Gtk::make_managed<EffectBin>(*hairline);
            append(*row.separator);
        }
        rows_.push_back(row);
    }
    const int revealed = revealed_;
    revealed_ = -1;
    // New rows take the count already in force at once, without replaying the reveal.
    withoutViewAnimation([&] { setRevealed(revealed); });
}

void RecentRowsColumn::setRevealed(int count) {
    revealed_ = count;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // With three rows and a count of 2, rows 0 and 1 show. Hairline 0 shows since 1 < 2, but
        // hairline 1 stays hidden with the row beneath it.
        const bool shown = int(i) < count;
        followEffect(rows_[i].bin->model(), {.opacity = shown ? 1.0 : 0.0, .offsetY = shown ? 0.0 : kHiddenDrop});
        rows_[i].bin->set_can_target(shown);
        // can_target affects the pointer alone; keyboard focus has to be kept off hidden rows
        // separately.
        setKeyboardInert(*rows_[i].bin, !shown);
        if (rows_[i].separator)
            followEffect(rows_[i].separator->model(), {.opacity = int(i) + 1 < count ? 1.0 : 0.0});
    }
}

}  // namespace velra
