/*
 * Builds the page that follows the choice of a source: a card for that source, a mode picker for
 * Figma, the window settings, the customisation rows and the Start button, in one scrolled column.
 * The constructor picks the card from the source selected at that moment, and bindings on the
 * home's state then refresh texts, pictures, sizes and effects in place. User actions go back to
 * the home or its options, whose changes return through the same bindings. Those bindings and the
 * scroll's frame callback use raw pointers to the page's widgets, so release() ends them on
 * destruction.
 */
#include "home/FreeHomeOptionPage.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/spinner.h>

#include <algorithm>

#include "home/HomeSourceOptionsModel.h"
#include "home/FreeHomeOptionRows.h"
#include "home/FreeHomeWindowSettingsDrawer.h"
#include "presentation/PresentationSessionController.h"
#include "ui/AppKitScrollTopResetter.h"
#include "ui/BlurOffsetModifier.h"
#include "ui/FreeHomeStyle.h"
#include "ui/RendererCache.h"
#include "ui/EffectBin.h"
#include "ui/FigmaPrototypeAsset.h"
#include "ui/PixelPictureBin.h"
#include "ui/PremiumPressButtonStyle.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/TextLabel.h"
#include "ui/VelraPagePreviewImage.h"
#include "web/URLPresentationPreviewLoader.h"

namespace velra {

namespace {

using Mode = FigmaPrototypeMode;

constexpr const char* kWebsiteNotFoundNote = "Velra couldn't find this website.\nCheck the address.";

// The width request of -1 leaves the width to the parent; the height is a minimum, so a spacer can
// be set to expand.
Gtk::Box* spacer(int height) {
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_size_request(-1, height);
    box->set_can_target(false);
    return box;
}

// The dark wash at the foot of a card's picture: clear at `from`, black at
// `opacity` at the bottom.
Gtk::Widget* makeCardGradient(double from, double opacity) {
    auto* area = Gtk::make_managed<CairoDrawingArea>();
    area->set_can_target(false);
    area->set_draw_func([from, opacity](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        // The gradient spans the whole height, so `from` is a fraction of it: 0.45 on a picture
        // 219 high stays clear for about the first 99 points.
        auto gradient = Cairo::LinearGradient::create(0, 0, 0, h);
        gradient->add_color_stop_rgba(from, 0, 0, 0, 0);
        gradient->add_color_stop_rgba(1, 0, 0, 0, opacity);
        cr->rectangle(0, 0, w, h);
        cr->set_source(gradient);
        cr->fill();
    });
    return area;
}

Gtk::Label* cardLabel(const std::string& text, double opacity, Pango::EllipsizeMode ellipsize) {
    auto* label = makeTextLabel(text, {.size = 12, .colour = homeWhite(opacity)});
    label->set_ellipsize(ellipsize);
    label->set_valign(Gtk::Align::CENTER);
    return label;
}

}  // namespace

FreeHomeOptionPage::FreeHomeOptionPage(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeOptionPage"),
      home_(home) {
    // Behind the page: a click on its background ends any editing.
    auto* background = Gtk::make_managed<Gtk::Box>();
    auto tap = Gtk::GestureClick::create();
    // Clearing the focused input is enough to end editing, as the fields take their focus from
    // that state.
    tap->signal_released().connect([&home](int, double, double) { home.options().focusedInput = std::nullopt; });
    background->add_controller(tap);
    // Added first, so it lies under the scroller.
    add(*background);

    scroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    // No sideways scrolling. EXTERNAL lets the content scroll vertically without a scroll bar and
    // without forcing the page to the content's height.
    scroll_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    scroll_->set_overlay_scrolling(true);
    scroll_->set_propagate_natural_height(false);
    // Keeps the fixed width in the middle of a wider pane, at full height.
    add(*scroll_, [](Size s) { return Rect{(s.width - width) / 2, 0, width, s.height}; });

    column_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column_->set_size_request(int(width), -1);
    column_->set_valign(Gtk::Align::START);
    // Read once: whether the page has a mode picker is settled here, and no binding adds or
    // removes it later.
    const bool figma = home.options().selectedFigmaPrototype.get().has_value();

    // The hook carries the request's value at build time, and the binding below hands it each
    // later one. It sits inside the column, so it belongs to the scrolled content.
    resetHook_ = AppKitScrollTopResetter{
        home.options().imageScrollResetRequest.get(), [&home] {
            home.handleOptionPageScrollReset();
        }}.makeView();
    column_->append(*resetHook_);
    bindings_.onChange(
        [this] {
            AppKitScrollTopResetter{home_.options().imageScrollResetRequest.get(),
                                    [this] { home_.handleOptionPageScrollReset(); }}
                .updateView(*resetHook_);
        },
        home.options().imageScrollResetRequest);

    column_->append(*spacer(int(topSpacing)));
    column_->append(*makeSourceCard());
    if (figma) {
        column_->append(*spacer(10));
        column_->append(*makeModePicker());
    }
    column_->append(*spacer(20));

    // The options column: the drawer, the customisation rows, room, and Start.
    optionsColumn_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    optionsColumn_->set_vexpand(true);
    windowSettings_ = Gtk::make_managed<FreeHomeWindowSettingsDrawer>(home);
    optionsColumn_->append(*windowSettings_);
    optionsColumn_->append(*spacer(15));
    customisation_ = Gtk::make_managed<FreeHomeCustomisationSection>(home);
    optionsColumn_->append(*customisation_);
    // Takes up whatever height is left, so Start rests at the foot of a tall pane; in a short one
    // 40 points remain above it.
    auto* room = spacer(40);
    room->set_vexpand(true);
    optionsColumn_->append(*room);
    optionsColumn_->append(*makeStartButtonRow());
    optionsColumn_->append(*spacer(10));
    // Wraps the options alone, so the effect below leaves the source card and the picker as they
    // are.
    auto* optionsBin = Gtk::make_managed<EffectBin>(*optionsColumn_);
    bindings_.effect(
        optionsBin->model(),
        [&home] {
            return home.options().showWindowSettings.get() ? BlurOffsetModifier{}.effect()
                                                           : BlurOffsetModifier{0.8, 8, 0, 0.985}.effect();
        },
        home.options().showWindowSettings);
    column_->append(*optionsBin);
    scroll_->set_child(*column_);

    bindings_.watch(
        [this, optionsBin] {
            // Both sizes are minimums: the column fills the visible pane, and the options fill
            // what the spacing and the source section leave. With 700 visible and 300 taken above,
            // the options get at least 400; longer content makes the page scroll. The floor of 0
            // matters because a size request of -1 means unset.
            const double visible = home_.visibleHeight.get();
            column_->set_size_request(int(width), int(std::max(0.0, visible)));
            optionsBin->set_size_request(
                -1, int(std::max(0.0, visible - topSpacing - home_.options().sourceSectionHeight())));
        },
        home.visibleHeight);
    // Watches all three kinds of source, as a change to any of them can change the current
    // preview.
    bindings_.watch([this] { windowSettings_->setPreviewImage(home_.options().currentSourcePreviewImage()); },
                    home.options().selectedImage, home.options().selectedURL, home.options().selectedFigmaPrototype);
    bindings_.onChange([this] { scrollToDesignSizeSetting(); }, home.options().designSizeScrollRequest);

    // Disconnects while the child widgets that the bindings point to still exist. The destructor
    // calls release() too, which is harmless as a second call finds nothing left to stop.
    signal_destroy().connect([this] { release(); });
}

FreeHomeOptionPage::~FreeHomeOptionPage() { release(); }

void FreeHomeOptionPage::release() {
    bindings_.disconnect();
    if (scrollTick_) remove_tick_callback(scrollTick_);
    // Zero means no callback is running; a stale id would be removed twice.
    scrollTick_ = 0;
}

// ---- Scrolling to the design size ----

double FreeHomeOptionPage::designSizeScrollTarget() const {
    auto* row = windowSettings_->designSizeSetting();
    auto adjustment = scroll_->get_vadjustment();
    // The furthest the page can scroll, or 0 when the content is shorter than the view.
    const double maximum = std::max(0.0, adjustment->get_upper() - adjustment->get_page_size());
    // Without a design size row the target is the present position, so the scroll goes nowhere.
    if (!row) return std::clamp(adjustment->get_value(), 0.0, maximum);
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), at;
    // Measured against the column, which moves with the scroll, so the result does not depend on
    // how far the page is scrolled now.
    if (!gtk_widget_compute_point(GTK_WIDGET(row->gobj()), GTK_WIDGET(column_->gobj()), &origin, &at))
        return adjustment->get_value();
    const double centre = at.y + row->get_height() / 2.0;
    // Puts the row's middle at the middle of the view. A row at 500 that is 40 high in a view of
    // 400 gives 520 - 200 = 320; if the content is 650 high, the limit of 250 applies.
    return std::clamp(centre - adjustment->get_page_size() / 2, 0.0, maximum);
}

void FreeHomeOptionPage::scrollToDesignSizeSetting() {
    auto adjustment = scroll_->get_vadjustment();
    // Starts from where the page really is, as the user may have scrolled since the last
    // animation.
    scrollOffset_.set(adjustment->get_value());
    scrollOffset_.animateTo(designSizeScrollTarget(), Animation::timingCurve(kSharedEasing, designSizeScrollDuration));
    // Follows the scroll only while it moves: a page left idle (the whole of a presentation) runs
    // no frame callback.
    if (scrollTick_) return;
    scrollTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        // The value is written before the check for the end, so the last frame still lands on the
        // target.
        scroll_->get_vadjustment()->set_value(scrollOffset_.value());
        if (scrollOffset_.isAnimating()) return true;
        // Returning false removes the callback, so the id must be cleared here: otherwise the next
        // request would take it for a running one and never move the page.
        scrollTick_ = 0;
        return false;
    });
}

// ---- Source cards ----

Gtk::Widget* FreeHomeOptionPage::makeSourceCard() {
    // The first source found in this order decides the card. With none, an empty spacer still
    // gives the constructor a widget to append.
    if (home_.options().selectedFigmaPrototype.get()) return makePictureCard(true);
    if (home_.options().selectedURL.get()) return makePictureCard(false);
    if (home_.options().selectedImage.get()) return makeImageCard();
    return spacer(0);
}

Gtk::Widget* FreeHomeOptionPage::makePictureCard(bool isFigma) {
    // The card is 10 points higher than its picture, which leaves a border of 5 on each side: a
    // website card of 400 by 215 holds a picture of 390 by 205.
    const double pictureHeight = isFigma ? 219 : 205;
    auto* card = Gtk::make_managed<FrameStack>();
    card->setNaturalSize(Size{400, pictureHeight + 10});
    card->set_size_request(400, int(pictureHeight + 10));
    card->set_halign(Gtk::Align::CENTER);
    card->add(*makeHomePanelSurface(VelraShape::roundedRectangle(24)));

    auto* picture = Gtk::make_managed<FrameStack>();
    picture_ = Gtk::make_managed<VelraPagePreviewImage>();
    picture_->setCornerRadius(20);
    // The picture alone sits in this bin, so its fade leaves the gradient, the label and the
    // border steady.
    auto* pictureBin = Gtk::make_managed<EffectBin>(*picture_);
    picture->add(*pictureBin);
    picture->add(*makeCardGradient(isFigma ? 0.45 : 0, isFigma ? 0.92 : 1.0));

    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    label->set_margin_start(15);
    // Keeps the text clear of the close button. The label ends 50 + 5 = 55 points from the card's
    // right edge and the button begins at 40, which leaves 15 between them.
    label->set_margin_end(50);
    label->set_margin_bottom(14);
    label->set_valign(Gtk::Align::END);
    label->append(*cardLabel(isFigma ? "Prototype" : "URL", 0.3, Pango::EllipsizeMode::NONE));
    Gtk::Widget* icon = isFigma ? static_cast<Gtk::Widget*>(Gtk::make_managed<FigmaPrototypeAsset>())
                                : makeHomeIcon("url-option-icon", "link", 14, homeWhite(0.7));
    if (isFigma) {
        icon->set_size_request(10, 14);
        icon->set_opacity(0.7);
    }
    icon->set_valign(Gtk::Align::CENTER);
    label->append(*icon);
    // Shortened in the middle, so both the start and the end of a long address or name stay
    // readable.
    auto* name = cardLabel("", 0.7, Pango::EllipsizeMode::MIDDLE);
    name->set_hexpand(true);
    label->append(*name);
    picture->add(*label);
    if (!isFigma) addWebsiteCardStatus(*picture);
    // The border is added after the picture, gradient and texts, so none of them covers it.
    picture->add(*Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(20), std::nullopt,
                                                  ShapeStroke{homeWhite(0.18), 0.5}));
    picture->setClip([] { return VelraShape::roundedRectangle(20); });
    card->add(*picture, [](Size s) { return Rect{5, 5, s.width - 10, s.height - 10}; });

    auto* close = makeCloseButton();
    // On a card of 400 by 215 the button lies at 360, 175, with 10 points to the right and bottom
    // edges. It belongs to the card and not to the picture, so the picture's clip does not touch
    // it.
    card->add(*close, [](Size s) { return Rect{s.width - 40, s.height - 40, 30, 30}; });

    // The picture follows the source's revisions with a short crossfade.
    const double fade = isFigma ? 0.25 : 0.52;
    auto refresh = [this, name, pictureBin, isFigma, fade] {
        // Both stay empty when the source has been cleared, which empties the name and the
        // picture.
        ImageRef image;
        std::string title;
        if (isFigma) {
            if (const auto& figma = home_.options().selectedFigmaPrototype.get()) {
                image = figma->thumbnailImage;
                title = figma->displayName;
            }
        } else if (const auto& url = home_.options().selectedURL.get()) {
            image = url->socialImage;
            title = url->displayURL;
        }
        name->set_text(title);
        // The title is already set by now, so a revision with the same image updates the text
        // without starting the fade again.
        if (picture_->source().image() == image) return;
        picture_->setSource(image ? ImageSource::bitmap(image) : ImageSource());
        // The new picture replaces the old one at zero opacity and then fades in, over 0.25
        // seconds for Figma and 0.52 for a website.
        pictureBin->setEffect(Effect{.opacity = 0});
        pictureBin->model().animateTo(Effect{}, Animation::easeInOut(fade));
    };
    if (isFigma)
        bindings_.watch(refresh, home_.options().selectedFigmaPrototype);
    else
        bindings_.watch(refresh, home_.options().selectedURL);
    auto* outer = Gtk::make_managed<Gtk::Box>();
    outer->set_margin_start(10);
    outer->set_margin_end(10);
    outer->append(*makeFreeHomePictured(*card));
    return outer;
}

// Over the website card's picture: a spinner while its picture may still come, and a short note
// when the address's host cannot be found (else that shows only once a presentation tries it).
void FreeHomeOptionPage::addWebsiteCardStatus(FrameStack& picture) {
    auto loader = home_.urlPreviewLoader;
    // Without a loader there is no state to follow, so the card gets neither spinner nor note.
    if (!loader) return;
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_opacity(0.76);
    spinner->set_can_target(false);
    picture.add(*spinner, [](Size s) { return Rect{(s.width - 20) / 2, (s.height - 20) / 2, 20, 20}; });

    auto* note = Gtk::make_managed<FrameStack>();
    note->set_can_target(false);
    note->add(*Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(14),
                                               ShapeFill::solid(withOpacity(colorFromHex("000000"), 0.6))));
    auto* text = makeTextLabel(kWebsiteNotFoundNote,
                               {.size = 13, .colour = homeWhite(0.9), .lines = TextStyle::Lines::natural});
    text->set_justify(Gtk::Justification::CENTER);
    text->set_halign(Gtk::Align::CENTER);
    text->set_valign(Gtk::Align::CENTER);
    note->add(*text);
    // The note is 52 high and sits 10 points above the middle, away from the label at the foot. On
    // a picture 390 wide it is 270 wide.
    picture.add(*note, [](Size s) { return Rect{60, (s.height - 52) / 2 - 10, s.width - 120, 52}; });

    // The binding holds the loader weakly, so the card does not keep it alive; once it is gone,
    // both spinner and note are hidden.
    std::weak_ptr<URLPresentationPreviewLoader> weak = loader;
    bindings_.watch(
        [this, weak, spinner, note] {
            auto current = weak.lock();
            // A host that cannot be found rules out loading, so the spinner and the note never
            // show together.
            const bool notFound = current && current->addressNotFound.get();
            // Spins only while shown: a spinning spinner draws every frame, hidden or not.
            const bool loading = current && !notFound && current->isSocialImageLoading.get() &&
                                 home_.options().selectedURL.get().has_value();
            spinner->set_visible(loading);
            spinner->set_spinning(loading);
            note->set_visible(notFound);
        },
        loader->isSocialImageLoading, loader->addressNotFound, home_.options().selectedURL);
}

Gtk::Widget* FreeHomeOptionPage::makeImageCard() {
    // Read while building and not watched: this card keeps the image it was made with.
    const auto& image = home_.options().selectedImage.get();
    auto* card = Gtk::make_managed<FrameStack>();
    card->setNaturalSize(Size{400, 116});
    card->set_size_request(400, 116);
    card->set_halign(Gtk::Align::CENTER);
    card->add(*makeHomePanelSurface(VelraShape::roundedRectangle(24)));

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    row->set_margin_start(13);
    // The texts stop 53 points from the right edge, which leaves 13 before the close button at 40.
    row->set_margin_end(53);
    auto* thumbnail = Gtk::make_managed<FrameStack>();
    thumbnail->setNaturalSize(Size{110, 90});
    thumbnail->set_size_request(110, 90);
    thumbnail->set_valign(Gtk::Align::CENTER);
    picture_ = Gtk::make_managed<VelraPagePreviewImage>();
    picture_->setCornerRadius(12);
    // A selected image may come without a bitmap; the thumbnail then shows just its tint and icon.
    if (image && image->image) picture_->setSource(ImageSource::bitmap(image->image));
    thumbnail->add(*picture_);
    thumbnail->add(*Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(12),
                                                    ShapeFill::solid(withOpacity(colorFromHex("000000"), 0.2)),
                                                    ShapeStroke{homeWhite(0.18), 0.5}));
    thumbnail->add(*makeHomeIcon("file-picker-icon", "photo", 24, homeWhite(1)), [](Size s) {
        return Rect{(s.width - 24) / 2, (s.height - 24) / 2, 24, 24};
    });
    // One picture of its pixels under cairo, as the recents' previews.
    auto* thumbnailPicture = Gtk::make_managed<PixelPictureBin>(*thumbnail);
    thumbnailPicture->set_valign(Gtk::Align::CENTER);
    row->append(*thumbnailPicture);

    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    texts->set_valign(Gtk::Align::CENTER);
    texts->set_hexpand(true);
    texts->append(*makeTextLabel("Image", {.size = 16, .colour = homeWhite(0.5)}));
    auto* name = makeTextLabel(image ? image->displayName : "", {.size = 16, .colour = homeWhite(1)});
    name->set_ellipsize(Pango::EllipsizeMode::END);
    // A natural width of one character keeps a long file name from widening the card. The label
    // expands into the row's free space instead and is shortened at its end.
    name->set_max_width_chars(1);
    name->set_hexpand(true);
    texts->append(*name);
    // For example "1920 × 1080"; without an image the line stays empty.
    const std::string size =
        image ? std::to_string(image->pixelWidth) + " \u00D7 " + std::to_string(image->pixelHeight) : "";
    texts->append(*makeTextLabel(size, {.size = 16, .colour = homeWhite(0.5)}));
    row->append(*texts);
    card->add(*row);
    card->add(*makeCloseButton(), [](Size s) { return Rect{s.width - 40, 10, 30, 30}; });

    auto* outer = Gtk::make_managed<Gtk::Box>();
    outer->set_margin_start(10);
    outer->set_margin_end(10);
    outer->append(*makeFreeHomePictured(*card));
    return outer;
}

Gtk::Widget* FreeHomeOptionPage::makeCloseButton() {
    auto* label = Gtk::make_managed<FrameStack>();
    label->setNaturalSize(Size{30, 30});
    label->add(*makeHomePanelSurface(VelraShape::roundedRectangle(15)));
    // The asset is drawn at 20 points and the fallback symbol at 15, both within the same frame of
    // 20, so the button's layout does not depend on which one is found.
    const bool hasAsset =
        PermissionAssetIcon::resolve("image-selection-close", "xmark") == PermissionAssetIcon::Source::Asset;
    auto* icon = Gtk::make_managed<PermissionAssetIcon>("image-selection-close", "xmark", hasAsset ? 20 : 15);
    icon->setForeground(homeWhite(0.72));
    label->add(*icon, [](Size s) { return Rect{(s.width - 20) / 2, (s.height - 20) / 2, 20, 20}; });
    auto* button = Gtk::make_managed<Gtk::Button>();
    PremiumPressButtonStyle::apply(*button, *label, 15, true);
    setPictureName(*button, "Remove source");
    button->set_size_request(30, 30);
    button->signal_clicked().connect([this] { home_.removeSelectedSource(); });
    // Keeps the button itself, while the caller gets the cursor region around it to place on the
    // card.
    closeButton_ = button;
    return &macCursorModifier(*button, Cursor::arrow());
}

// ---- Figma mode picker ----

Gtk::Widget* FreeHomeOptionPage::makeModePicker() {
    auto* picker = Gtk::make_managed<FrameStack>();
    picker->setNaturalSize(Size{400, 50});
    picker->set_size_request(400, 50);
    picker->set_halign(Gtk::Align::CENTER);
    picker->add(*makeHomePanelSurface(VelraShape::roundedRectangle(25)));
    // The white pill slides between the segments with the mode change's
    // animation.
    auto* pill = Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(20), ShapeFill::solid(homeWhite(1)));
    // pickerPill_ runs from 0 for product to 1 for website. In a picker 400 wide a segment is 195,
    // so the pill slides from 5 to 200; half way it is at 102.5.
    picker->add(*pill, [this](Size s) {
        const double segment = (s.width - 10) / 2;
        return Rect{5 + segment * pickerPill_.value(), 5, segment, s.height - 10};
    });
    // Lays the picker out again as the value moves; the frame function above is what turns that
    // value into a position.
    picker->follow(pickerPill_);
    bindings_.value(
        pickerPill_, [this] { return home_.options().figmaPrototypeMode.get() == Mode::product ? 0.0 : 1.0; },
        home_.options().figmaPrototypeMode);

    const ScaleOnlyBounceButtonStyle press{0.985, UnitPoint::center(), 0.36, 0.82};
    // The segments are added after the pill, so their titles lie over it and they receive the
    // clicks.
    for (const Mode mode : {Mode::product, Mode::website}) {
        auto* title = makeTextLabel(mode == Mode::product ? "Product" : "Website", {.size = 16});
        title->set_halign(Gtk::Align::CENTER);
        title->set_valign(Gtk::Align::CENTER);
        title->set_xalign(0.5);
        auto* face = Gtk::make_managed<Gtk::Box>();
        face->set_hexpand(true);
        face->set_vexpand(true);
        title->set_hexpand(true);
        face->append(*title);
        auto styled = press.makeButton(*face, [this, mode] { home_.options().selectFigmaPrototypeMode(mode); });
        bindings_.watch(
            [this, title, mode] {
                const bool selected = home_.options().figmaPrototypeMode.get() == mode;
                // The selected title is dark because it stands on the white pill; the other is
                // faint white on the dark panel.
                applyTextStyle(*title, {.size = 16, .colour = selected ? colorFromHex("2B396D") : homeWhite(0.42)});
                title->set_xalign(0.5);
            },
            home_.options().figmaPrototypeMode);
        const int index = mode == Mode::product ? 0 : 1;
        picker->add(*styled.region, [index](Size s) {
            // The same arithmetic as the pill's frame, so pill and segment match exactly at rest.
            // Change the two together.
            const double segment = (s.width - 10) / 2;
            return Rect{5 + segment * index, 5, segment, s.height - 10};
        });
    }
    auto* outer = Gtk::make_managed<Gtk::Box>();
    outer->set_margin_start(10);
    outer->set_margin_end(10);
    outer->append(*makeFreeHomePictured(*picker));
    return outer;
}

// ---- Start ----

Gtk::Widget* FreeHomeOptionPage::makeStartButtonRow() {
    auto* label = Gtk::make_managed<FrameStack>();
    label->setNaturalSize(Size{400, 60});
    label->add(*Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(colorFromHex("FFFFFF"))));
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    content->set_halign(Gtk::Align::CENTER);
    content->set_valign(Gtk::Align::CENTER);
    // An empty holder keeps the icon's place before the title, as the icon itself is made anew
    // whenever presenting starts or stops.
    auto* iconHolder = Gtk::make_managed<Gtk::Box>();
    content->append(*iconHolder);
    auto* title = makeTextLabel("", {.size = 16, .weight = PANGO_WEIGHT_MEDIUM, .colour = colorFromHex("000000")});
    title->set_valign(Gtk::Align::CENTER);
    content->append(*title);
    label->add(*content);

    auto& presenting = home_.presentationSession.isPresenting;
    bindings_.watch(
        [this, iconHolder, title] {
            const bool running = home_.presentationSession.isPresenting.get();
            title->set_text(running ? "Stop playing" : "Start playing");
            while (auto* child = iconHolder->get_first_child()) iconHolder->remove(*child);
            // The holder has just been emptied, so the new icon replaces the old one instead of
            // joining it.
            const char* asset = running ? "stop-playing-icon" : "start-playing-icon";
            const char* symbol = running ? "stop.fill" : "play.fill";
            iconHolder->append(*makeHomeIcon(asset, symbol, 16, colorFromHex("000000")));
        },
        presenting);

    auto* button = Gtk::make_managed<Gtk::Button>();
    PremiumPressButtonStyle::apply(*button, *label, 30, true);
    button->set_size_request(400, 60);
    button->set_halign(Gtk::Align::CENTER);
    // One action serves both states of the button: the home gets no hint of whether Start or Stop
    // was showing.
    button->signal_clicked().connect([this] { home_.startButtonAction(); });
    startButton_ = button;
    // Dimmed while a Figma prototype's design size cannot be used; it still takes
    // clicks, which then show where the size goes.
    bindings_.watch(
        [this, button] {
            // While a presentation runs the button stays at full strength, since it then stops
            // playing and the design size does not matter. Both size texts and the mode are
            // watched, as well as the presenting state, so the dimming follows typing.
            const bool usable = home_.options().isDesignSizeUsable() || home_.presentationSession.isPresenting.get();
            button->set_opacity(usable ? 1.0 : 0.52);
        },
        presenting, home_.options().designWidthText, home_.options().designHeightText,
        home_.options().figmaPrototypeMode);
    auto& region = macCursorModifier(*button, Cursor::arrow());
    region.set_margin_start(10);
    region.set_margin_end(10);
    // A local reference lets the closure below hold the home itself and not a pointer to this
    // page.
    FreeHomeView& home = home_;
    return makeFreeHomeOptionEntrance(
        region, home, [&home] { return home.options().selectedFigmaPrototype.get() ? 0.48 : 0.42; }, bindings_);
}

}  // namespace velra
