/*
 * Two widgets that follow the same selection in the recents model and send their clicks back to
 * it. Each builds its whole tree once in the constructor and then, through watched values, runs a
 * refresh that reads the selected session and screenshot again and updates sizes, texts,
 * visibility and enabled state. The card also binds its image bin to a pose, so a screenshot
 * change can move the picture without a refresh. Two small factories for filled and outlined
 * surfaces are shared with the detail page.
 */
#include "recents/FreeHomeRecentScreenshotViewer.h"

#include "recents/RecentsPictureLevels.h"
#include "recents/RecentsLayout.h"
#include "ui/FreeHomeStyle.h"
#include "ui/PointerRepick.h"
#include "ui/BackgroundBin.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/TextLabel.h"
#include "ui/VelraPagePreviewImage.h"

namespace velra {

namespace {
constexpr double kImageWidth = 380;

// Centres a widget in the spare space of a horizontal box and returns its pointer, so that calls
// can be nested inside append.
Gtk::Widget* centred(Gtk::Widget& w) {
    w.set_halign(Gtk::Align::CENTER);
    w.set_valign(Gtk::Align::CENTER);
    w.set_hexpand(true);
    return &w;
}
}  // namespace

Gtk::Widget* makeDestructiveSurface(VelraShape shape) {
    return Gtk::make_managed<ShapeSurface>(std::move(shape), ShapeFill::solid(colorFromHex("290303")),
                                           ShapeStroke{colorFromHex("400303"), 1});
}

Gtk::Widget* makeRecentsContainerSurface(VelraShape shape, const char* outline) {
    return Gtk::make_managed<ShapeSurface>(std::move(shape), ShapeFill::solid(colorFromHex("111111")),
                                           ShapeStroke{colorFromHex(outline), 1});
}

FreeHomeRecentScreenshotViewerCard::FreeHomeRecentScreenshotViewerCard(RecentsModel& recents)
    : Glib::ObjectBase("FreeHomeRecentScreenshotViewerCard"),
      recents_(recents),
      pose_(recents.recentScreenshotViewerPoseChanged) {
    card_ = Gtk::make_managed<FrameStack>();
    card_->setClip([] { return VelraShape::roundedRectangle(24); });
    // The layers go in from back to front: gradient, image, number pill, empty state and finally
    // the outline, which has to lie over the others at the card's edge.
    card_->add(*Gtk::make_managed<ShapeSurface>(
        VelraShape::roundedRectangle(24),
        ShapeFill::verticalGradient(withOpacity(colorFromHex("000000"), 0.32), withOpacity(colorFromHex("1F1F1F"), 0.84))));

    auto* frame = Gtk::make_managed<FrameStack>();
    frame->setClip([] { return VelraShape::roundedRectangle(12); });
    frame->add(*Gtk::make_managed<ShapeSurface>(VelraShape::rectangle(),
                                               ShapeFill::solid(withOpacity(colorFromHex("000000"), 0.04))));
    image_ = Gtk::make_managed<VelraPagePreviewImage>(recentScreenshotViewerLevels());
    frame->add(*image_);
    frame->add(*Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(12), std::nullopt,
                                               ShapeStroke{homeWhite(0.16), 0.5}));
    imageBin_ = Gtk::make_managed<EffectBin>(*frame);
    // Reads imageHeight_ at each layout, so refresh can change the height without adding the child
    // again. With a height of 200 the card is 220 high, and the image sits at (10, 10).
    card_->add(*imageBin_, [this](Size s) {
        return Rect{(s.width - kImageWidth) / 2, (s.height - imageHeight_) / 2, kImageWidth, imageHeight_};
    });

    auto* pill = Gtk::make_managed<FrameStack>();
    // A radius of 12.5 is half the pill's height of 25, which makes its ends fully round.
    pill->add(*Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(12.5),
                                              ShapeFill::solid(withOpacity(colorFromHex("000000"), 0.48)),
                                              ShapeStroke{homeWhite(0.2), 0.5}));
    number_ = makeTextLabel("", {12, PANGO_WEIGHT_NORMAL, homeWhite(0.7)});
    number_->set_xalign(0.5);
    number_->set_yalign(0.5);
    pill->add(*number_);
    numberPill_ = pill;
    // 10 points in from the left and bottom edges: in a card 220 high, y is 220 − 10 − 25 = 185.
    card_->add(*pill, [](Size s) { return Rect{10, s.height - 10 - 25, 92, 25}; });

    auto* empty = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    empty->append(*centred(*makeHomeIcon("recent-screenshots-icon", "rectangle.on.rectangle", 24, homeWhite(0.28))));
    empty->append(*centred(*makeTextLabel("No full-screen screenshots yet", {14, PANGO_WEIGHT_NORMAL, homeWhite(0.34)})));
    empty->set_valign(Gtk::Align::CENTER);
    emptyState_ = empty;
    // Shares the image's frame; refresh shows one or the other.
    card_->add(*empty, [this](Size s) {
        return Rect{(s.width - kImageWidth) / 2, (s.height - imageHeight_) / 2, kImageWidth, imageHeight_};
    });
    card_->add(*Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(24), std::nullopt,
                                               ShapeStroke{homeWhite(0.14), 1}));

    button_ = makeStyledButton(*card_, VelraShape::roundedRectangle(24),
                               [&recents] { recents.openSessionScreenshotsInViewer(false); }, {});
    add(*button_.region);

    // The selected screenshot depends on all three values: which session, which index, and the
    // session list itself, which changes when a screenshot is added or deleted.
    bindings_.watch([this] { refresh(); }, recents.selectedRecentSessionID, recents.selectedRecentScreenshotIndex,
                    recents.recentSessions);
    // Opacity, sideways offset and scale go to the image bin alone, so the card's frame, pill and
    // outline stay still while the picture changes.
    bindings_.effect(
        imageBin_->model(),
        [this] {
            return Effect{.opacity = pose_.opacity.get(), .offsetX = pose_.offset.get(), .scale = pose_.scale.get()};
        },
        pose_.opacity, pose_.offset, pose_.scale);
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

FreeHomeRecentScreenshotViewerCard::~FreeHomeRecentScreenshotViewerCard() { bindings_.disconnect(); }

void FreeHomeRecentScreenshotViewerCard::refresh() {
    const auto session = recents_.selectedRecentSession();
    const auto shot = recents_.selectedRecentScreenshot();
    // The height follows the screenshot, or else the session's preview, or else an empty source,
    // so the empty state also gets a card of a sensible shape.
    const ImageSource measured = shot ? shot->image : session ? session->previewImage : ImageSource();
    imageHeight_ = recents_layout::screenshotImageHeight(measured.pixelWidth(), measured.pixelHeight());
    // Leaves the 10 points above and below the image that its centred frame relies on. The
    // members' initial 1 and 21 keep the same difference.
    cardHeight_ = imageHeight_ + 20;
    setNaturalSize(Size{width, cardHeight_});
    // The size request is whole points, cut down: 233.75 asks for 233, while the natural size
    // keeps the fraction.
    set_size_request(int(width), int(cardHeight_));
    // Without a screenshot the old picture and number stay in place, but the lines below hide
    // both.
    if (shot) {
        image_->setSource(shot->image);
        // The index counts from zero, the label from one.
        number_->set_text("Screenshot " + std::to_string(recents_.selectedRecentScreenshotIndex.get() + 1));
    }
    imageBin_->set_visible(shot.has_value());
    numberPill_->set_visible(shot.has_value());
    emptyState_->set_visible(!shot);
    // The card's children must be placed again for the new image height, then the card itself, and
    // the parent has to be asked for the new total height.
    card_->relayout();
    relayout();
    queue_resize();
}

FreeHomeRecentScreenshotControlsRow::FreeHomeRecentScreenshotControlsRow(RecentsModel& recents)
    : Glib::ObjectBase("FreeHomeRecentScreenshotControlsRow"),
      Gtk::Box(Gtk::Orientation::HORIZONTAL, 10),
      recents_(recents) {
    set_size_request(400, int(height));

    auto* editor = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    editor->set_margin_start(15);
    editor->set_margin_end(14);
    editor->set_size_request(-1, int(height));
    editor->append(*makeHomeIcon("open-editor-icon", "pencil.and.outline", 20, homeWhite(0.8)));
    auto* editorTitle = makeTextLabel("Open Editor", {16, PANGO_WEIGHT_NORMAL, homeWhite(0.8)});
    editorTitle->set_valign(Gtk::Align::CENTER);
    editor->append(*editorTitle);
    auto* editorLabel = Gtk::make_managed<BackgroundBin>(*makeRecentsContainerSurface(VelraShape::capsule()), *editor);
    openEditor_ = ScaleOnlyBounceButtonStyle::lively().makeButton(*editorLabel,
                                                                  [&recents] { recents.openEditorFromRecentDetail(); });
    append(*openEditor_.region);

    auto* spacer = Gtk::make_managed<Gtk::Box>();
    // Takes the spare width, pushing the delete button and the capsule to the trailing end.
    spacer->set_hexpand(true);
    append(*spacer);

    auto* trash = makeHomeIcon("delete-screenshot-icon", "trash", 20, withOpacity(colorFromHex("FA2222"), 0.6));
    centred(*trash);
    trash->set_size_request(42, 42);
    auto* trashLabel = Gtk::make_managed<BackgroundBin>(*makeDestructiveSurface(VelraShape::circle()), *trash);
    delete_ = ScaleOnlyBounceButtonStyle::lively().makeButton(
        *trashLabel, [&recents] { recents.requestRecentScreenshotDeletion(); });
    delete_.button->setAccessibleName("Delete screenshot");
    append(*delete_.region);

    auto* capsule = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    // Fills the icon member through the reference, since refresh recolours it later. The click
    // handler copies step because it outlives this call.
    auto makeStep = [&](const char* symbol, int step, PermissionAssetIcon*& icon) {
        icon = Gtk::make_managed<PermissionAssetIcon>("", symbol, 17);
        auto* box = Gtk::make_managed<Gtk::Box>();
        box->set_size_request(42, 42);
        box->append(*centred(*icon));
        return ScaleOnlyBounceButtonStyle::lively().makeButton(
            *box, [&recents, step] { recents.stepRecentScreenshot(step); });
    };
    previous_ = makeStep("chevron.left", -1, previousIcon_);
    next_ = makeStep("chevron.right", +1, nextIcon_);
    previous_.button->setAccessibleName("Previous screenshot");
    next_.button->setAccessibleName("Next screenshot");
    auto* divider = Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(homeWhite(0.07)));
    divider->set_size_request(2, 20);
    divider->set_valign(Gtk::Align::CENTER);
    capsule->append(*previous_.region);
    capsule->append(*divider);
    capsule->append(*next_.region);
    append(*Gtk::make_managed<BackgroundBin>(*makeRecentsContainerSurface(VelraShape::capsule()), *capsule));

    // The navigating flag is watched too, because refresh also decides whether the row takes
    // clicks.
    bindings_.watch([this] { refresh(); }, recents.selectedRecentSessionID, recents.selectedRecentScreenshotIndex,
                    recents.recentSessions, recents.isRecentScreenshotNavigating);
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

FreeHomeRecentScreenshotControlsRow::~FreeHomeRecentScreenshotControlsRow() { bindings_.disconnect(); }

void FreeHomeRecentScreenshotControlsRow::refresh() {
    const bool selected = recents_.selectedRecentScreenshot().has_value();
    // Open Editor and delete both act on the selected screenshot, so they dim and go insensitive
    // together without one.
    for (Gtk::Widget* w : {openEditor_.region, delete_.region}) {
        w->set_sensitive(selected);
        w->set_opacity(selected ? 1 : 0.4);
    }
    const auto session = recents_.selectedRecentSession();
    const int index = recents_.selectedRecentScreenshotIndex.get();
    const int count = session ? int(session->fullScreenScreenshots.size()) : 0;
    // With 3 screenshots and index 2, previous works and next doesn't, as 2 < 2 fails. Without a
    // session the count is 0, so next is off for index 0 and above.
    const bool canPrevious = index > 0, canNext = index < count - 1;
    previous_.region->set_sensitive(canPrevious);
    next_.region->set_sensitive(canNext);
    previousIcon_->setForeground(homeWhite(canPrevious ? 0.62 : 0.2));
    nextIcon_->setForeground(homeWhite(canNext ? 0.62 : 0.2));
    // During a change the whole row is made untargetable instead of insensitive, so the buttons
    // keep the look set above.
    setCanTargetRepicking(*this, !recents_.isRecentScreenshotNavigating.get());
}

}  // namespace velra
