/*
 * Draws a scrolling card of stored website data, one checkable row per domain, with a spinner
 * while loading, a message when there are no entries and a badge summing up the selection. The
 * selection model is the shared state: a click on a row writes to it, and the row's check and the
 * badge then change through their subscriptions, not from the click. A change of entries or
 * loading state runs refresh, which picks the visible part and replaces the string list, after
 * which the factory binds rows by position from the model's entries. Scrolling stores an offset
 * that snapshot_vfunc turns into edge fades. Rows keep a reference to the model, so it must
 * outlive them.
 */
#include "account/VelraBrowsingDataChecklist.h"

#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/singleselection.h>
#include <gtkmm/noselection.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <map>
#include <memory>

#include "account/VelraBrowsingDataChecklistModel.h"
#include "account/VelraBrowsingDataSelection.h"
#include "ui/AssetCatalog.h"
#include "ui/BackgroundBin.h"
#include "ui/FreeHomeStyle.h"
#include "ui/RendererCache.h"
#include "ui/ContentShapeButton.h"
#include "ui/DarkNativeSpinner.h"
#include "ui/ShapeBin.h"
#include "ui/ShapeSurface.h"
#include "ui/TextLabel.h"
#include "ui/VelraNoFadeButtonStyle.h"

namespace velra {

using Model = VelraBrowsingDataChecklistModel;

// Times are seconds since 1970. Without a time, or when ICU cannot build a formatter, the text
// falls back to the "Earlier website data" wording.
std::string browsingDataVisitText(std::optional<double> lastVisited, const std::string& locale, const std::string& timeZone) {
    if (!lastVisited) return "Earlier website data";
    // One formatter per locale and zone: a list formats a date per row.
    thread_local std::map<std::string, std::unique_ptr<icu::DateFormat>> formats;
    // The map is per thread, so formatters are used without a lock. Empty arguments share the key
    // "|", whose formatter keeps the default locale and zone it was built with. A failed creation
    // leaves a null entry, so the next call tries again.
    auto& format = formats[locale + "|" + timeZone];
    if (!format) {
        const icu::Locale loc = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
        format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, loc));
        if (!format) return "Earlier website data";
        // The formatter takes ownership of the zone, so nothing deletes it here. With an empty
        // name the formatter stays on ICU's default zone.
        if (!timeZone.empty()) format->adoptTimeZone(icu::TimeZone::createTimeZone(timeZone.c_str()));
    }
    icu::UnicodeString text;
    // ICU counts in milliseconds: 1700000000 seconds becomes 1700000000000.
    format->format(UDate(*lastVisited * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return "Last visited " + out;
}

namespace {

// The round check: white with a black checkmark when on, a faint ring when off.
class CheckIndicator : public Gtk::Widget {
public:
    // Not a pointer target, so a click on the circle reaches the button around it.
    CheckIndicator() : Glib::ObjectBase("VelraWebsiteDataCheckIndicator") { set_can_target(false); }
    void setOn(bool on) {
        if (on == on_) return;
        on_ = on;
        queue_draw();
    }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& mb, int& nb) const override {
        minimum = natural = 18;
        // -1 tells GTK that the widget has no baseline.
        mb = nb = -1;
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, 18, 18);
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        ShapeSurface::draw(cr, VelraShape::circle(), Rect{0, 0, 18, 18}, ShapeFill::solid(homeWhite(on_ ? 1.0 : 0.06)),
                           ShapeStroke{homeWhite(on_ ? 1.0 : 0.45), 1});
        // The Cairo drawing has to be finished before the checkmark is appended, as the mark is a
        // separate node laid over the circle.
        cairo_destroy(cr);
        if (!on_) return;
        // The mark is rendered at device resolution, 24 pixels at scale 2, but placed in a 12 unit
        // box. The inset of 3 centres it: (18 - 12) / 2.
        if (auto mark = AssetCatalog::shared().symbol("checkmark", 12 * std::max(1, get_scale_factor()))) {
            const graphene_rect_t box = GRAPHENE_RECT_INIT(3, 3, 12, 12);
            appendTintedTexture(snapshot->gobj(), mark->gobj(), box, GdkRGBA{0, 0, 0, 1});
        }
    }

private:
    bool on_ = false;
};

// One domain's row: the check, the domain (cut in the middle) and its last visit, with the
// separator below every row but the last.
class ChecklistRow : public Gtk::Box {
public:
    // Builds a row without a domain. The list view reuses rows while scrolling, so whatever
    // belongs to one entry is set in bind, and id_ stays empty until then.
    ChecklistRow(VelraBrowsingDataSelection& model, double rowHeight)
        : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model) {
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        content->set_margin_start(15);
        content->set_margin_end(15);
        content->set_size_request(-1, int(rowHeight));
        indicator_ = Gtk::make_managed<CheckIndicator>();
        indicator_->set_valign(Gtk::Align::CENTER);
        content->append(*indicator_);
        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        texts->set_valign(Gtk::Align::CENTER);
        texts->set_hexpand(true);
        domain_ = makeTextLabel("", {.size = 14, .weight = PANGO_WEIGHT_MEDIUM, .colour = homeWhite(0.9)});
        // Cutting the middle keeps both the start and the ending of a long domain readable, and
        // lets the label shrink instead of widening the card.
        domain_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        visit_ = makeTextLabel("", {.size = 11, .colour = homeWhite(0.45)});
        texts->append(*domain_);
        texts->append(*visit_);
        content->append(*texts);
        // The handler reads id_ at the time of the click, so a reused row toggles the domain it
        // shows now. It leaves the check alone; the selection subscription below redraws it.
        styled_ = VelraNoFadeButtonStyle{}.makeButton(*content, [this] {
            if (!id_.empty()) model_.setSelected(id_, !model_.isSelected(id_));
        });
        append(*styled_.region);
        separator_ = Gtk::make_managed<ShapeSurface>(VelraShape::rectangle(), ShapeFill::solid(homeWhite(0.1)));
        separator_->set_size_request(-1, 1);
        separator_->set_margin_start(15);
        separator_->set_margin_end(15);
        append(*separator_);
        // Subscribed last because refreshCheck needs the indicator and the button to exist. The
        // callback captures this, so it is disconnected both on destroy and in the destructor.
        selection_ = model_.selectedDomains.observe([this](const auto&) { refreshCheck(); });
        signal_destroy().connect([this] { selection_.disconnect(); });
    }
    ~ChecklistRow() override { selection_.disconnect(); }

    // Sets each entry-dependent property in both directions, since a reused row may have been
    // first or last before. An only entry is both: it gets both margins and no separator.
    void bind(const VelraBrowsingDataSelection::Entry& entry, bool isFirst, bool isLast) {
        id_ = entry.id;
        domain_->set_text(entry.id);
        visit_->set_text(browsingDataVisitText(entry.lastVisited));
        separator_->set_visible(!isLast);
        // The extra space scrolls with the list. With a row height of 58, the first of several
        // rows takes at least 8 + 58 + 1 = 67, and the last 58 + 44 = 102, which lets it scroll
        // clear of the 44 high bottom fade.
        set_margin_top(isFirst ? 8 : 0);
        set_margin_bottom(isLast ? 44 : 0);
        gtk_accessible_update_property(GTK_ACCESSIBLE(styled_.button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       ("Website data for " + entry.id).c_str(), -1);
        // The domain changed without a selection change, so no notice will update the check.
        refreshCheck();
    }

private:
    void refreshCheck() {
        const bool on = !id_.empty() && model_.isSelected(id_);
        indicator_->setOn(on);
        gtk_accessible_update_property(GTK_ACCESSIBLE(styled_.button->gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       on ? "Selected" : "Not selected", -1);
    }

    VelraBrowsingDataSelection& model_;
    std::string id_;
    CheckIndicator* indicator_ = nullptr;
    Gtk::Label* domain_ = nullptr;
    Gtk::Label* visit_ = nullptr;
    Gtk::Widget* separator_ = nullptr;
    StyledButton styled_;
    sigc::connection selection_;
};

}  // namespace

VelraBrowsingDataChecklist::VelraBrowsingDataChecklist(VelraBrowsingDataSelection& model, double viewportHeight,
                                                       double rowHeight)
    : Glib::ObjectBase("VelraBrowsingDataChecklist"), model_(model), viewportHeight_(viewportHeight), rowHeight_(rowHeight) {
    setNaturalSize(Size{384, viewportHeight});
    setClip([] { return std::optional<VelraShape>(VelraShape::roundedRectangle(22)); });
    add(*makeHomePanelSurface(VelraShape::roundedRectangle(22)));

    ids_ = Gtk::StringList::create({});
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_child(*Gtk::make_managed<ChecklistRow>(model_, rowHeight_));
        // Clicks belong to the button inside the row, not to the list's own activation.
        item->set_activatable(false);
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* row = dynamic_cast<ChecklistRow*>(item->get_child());
        const auto& entries = model_.entries.get();
        const auto index = item->get_position();
        // The string list and the entries are separate, so a position may lie past the end of the
        // entries; such a row is left as it was. Otherwise both must have the same order.
        if (!row || index >= entries.size()) return;
        row->bind(entries[index], index == 0, index + 1 == entries.size());
    });
    // The list view keeps no selection of its own; checked domains live only in the model.
    list_ = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(ids_), factory);
    list_->add_css_class("velra-transparent");
    scroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    // EXTERNAL scrolls vertically without showing a scrollbar; NEVER holds the content to the
    // card's width.
    scroll_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    scroll_->set_child(*list_);
    add(*scroll_);
    scroll_->get_vadjustment()->signal_value_changed().connect([this] {
        const double max = Model::maxScrollOffset(int(model_.entries.get().size()), rowHeight_, viewportHeight_);
        // The offset is held within 0 and the model's maximum, so the fades never work from a
        // position outside that range. They are painted in snapshot_vfunc, hence the redraw.
        scrollOffset_ = std::clamp(scroll_->get_vadjustment()->get_value(), 0.0, max);
        queue_draw();
    });

    auto* spinner = Gtk::make_managed<DarkNativeSpinner>();
    spinner->set_halign(Gtk::Align::CENTER);
    spinner->set_valign(Gtk::Align::CENTER);
    spinner->start();
    spinner_ = spinner;
    add(*spinner_);
    auto* empty = makeTextLabel("No website data stored.", {.size = 14, .colour = homeWhite(0.5)});
    empty->set_halign(Gtk::Align::CENTER);
    empty->set_valign(Gtk::Align::CENTER);
    emptyLabel_ = empty;
    add(*emptyLabel_);

    badgeLabel_ = makeTextLabel("", {.size = 11, .weight = PANGO_WEIGHT_MEDIUM, .colour = homeWhite(0.8)});
    badgeLabel_->set_margin_start(10);
    badgeLabel_->set_margin_end(10);
    badgeLabel_->set_margin_top(6);
    badgeLabel_->set_margin_bottom(6);
    auto* badge = Gtk::make_managed<BackgroundBin>(
        *Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(withOpacity(colorFromHex("171717"), 0.94)),
                                         ShapeStroke{homeWhite(0.14), 0.75}),
        *badgeLabel_);
    badge->set_can_target(false);
    badge_ = badge;
    // Keeps the badge at its natural size, 10 from the right and bottom edges. The height is
    // measured for the chosen width. On a 384 by 300 card, a 120 by 26 badge lands at x 254, y
    // 264.
    add(*badge_, [this](Size s) {
        int mw = 0, nw = 0, mh = 0, nh = 0, b1 = -1, b2 = -1;
        badge_->measure(Gtk::Orientation::HORIZONTAL, -1, mw, nw, b1, b2);
        badge_->measure(Gtk::Orientation::VERTICAL, nw, mh, nh, b1, b2);
        return Rect{s.width - 10 - nw, s.height - 10 - nh, double(nw), double(nh)};
    });

    bindings_.watch([this] { refresh(); }, model_.entries, model_.isLoading);
    // A selection change rewrites only the badge text. Running refresh here would replace the
    // whole list on each click.
    bindings_.onChange([this] { badgeLabel_->set_text(badgeText()); }, model_.selectedDomains);
    signal_destroy().connect([this] { release(); });
}

VelraBrowsingDataChecklist::~VelraBrowsingDataChecklist() { release(); }

// Runs from the destroy signal and again from the destructor, so the callbacks capturing this end
// with whichever comes first.
void VelraBrowsingDataChecklist::release() { bindings_.disconnect(); }

void VelraBrowsingDataChecklist::setViewportHeight(double height) {
    if (height == viewportHeight_) return;
    viewportHeight_ = height;
    setNaturalSize(Size{384, height});
    queue_resize();
}

// Loading takes precedence: entries still held during a reload are hidden behind the spinner.
VelraBrowsingDataChecklist::Content VelraBrowsingDataChecklist::content() const {
    if (model_.isLoading.get()) return Content::loading;
    if (model_.entries.get().empty()) return Content::empty;
    return Content::list;
}

bool VelraBrowsingDataChecklist::showsBadge() const {
    return !model_.isLoading.get() && !model_.entries.get().empty();
}

std::string VelraBrowsingDataChecklist::badgeText() const {
    return Model::selectionSummary(int(model_.selectedDomains.get().size()), int(model_.entries.get().size()));
}

void VelraBrowsingDataChecklist::refresh() {
    const Content now = content();
    spinner_->set_visible(now == Content::loading);
    emptyLabel_->set_visible(now == Content::empty);
    scroll_->set_visible(now == Content::list);
    badge_->set_visible(showsBadge());
    badgeLabel_->set_text(badgeText());
    // The rows follow the entries: the ids are the list's items.
    std::vector<Glib::ustring> ids;
    for (const auto& entry : model_.entries.get()) ids.emplace_back(entry.id);
    // Replaces all items in one step, even when the ids are unchanged, so that visible rows are
    // bound again and pick up new dates and new first and last places.
    ids_->splice(0, ids_->get_n_items(), ids);
}

// Paints the fades after the children so that they cover the rows. Outside the list state it stops
// early, as the stored offset then describes nothing on screen.
void VelraBrowsingDataChecklist::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    FrameStack::snapshot_vfunc(snapshot);
    if (content() != Content::list) return;
    // The edges fade into the card while more of the list lies beyond them.
    const double max = Model::maxScrollOffset(int(model_.entries.get().size()), rowHeight_, viewportHeight_);
    const double t = Model::topFade(scrollOffset_), b = Model::bottomFade(scrollOffset_, max);
    const double w = get_width(), h = get_height();
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    // Fills the band from y0 to y1 with dark grey whose opacity runs from a0 to a1. The pattern
    // can be released right after the fill because the context holds its own reference.
    auto fade = [cr, w](double y0, double y1, double a0, double a1) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
        cairo_pattern_add_color_stop_rgba(p, 0, 0.09, 0.09, 0.09, a0);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.09, 0.09, 0.09, a1);
        cairo_rectangle(cr, 0, y0, w, y1 - y0);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    };
    // Both bands are strongest at the card's edge and clear towards the middle. A strength of 0.5
    // gives an opacity of 0.45 at the edge; at 0 the band is skipped.
    if (t > 0) fade(0, 32, 0.9 * t, 0);
    if (b > 0) fade(h - 44, h, 0, 0.9 * b);
    cairo_destroy(cr);
}

}  // namespace velra
