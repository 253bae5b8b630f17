/*
 * Holds the session rows twice in one container, as a short home column and as a scrolling full
 * list, and cross-fades the two by allRecentsScrollableContentOpacity. Session changes enter
 * through refreshSessions(), which sets the counts that geometry() turns into the container's
 * height and the list's overflow. Scrolling, resizing and opacity changes meet in
 * refreshScrollDecorations(), which derives the fades and stacked card edges from scrollOffset_
 * and that overflow. Scroll requests from the model move the list's adjustment, whose change
 * signal leads back to the same refresh.
 */
#include "recents/FreeHomeRecentsTray.h"

#include <gtkmm/cssprovider.h>

#include <algorithm>

#include "recents/FreeHomeRecentRow.h"
#include "ui/FreeHomeStyle.h"
#include "ui/KeyboardReach.h"

namespace velra {

namespace {
using namespace recents_layout;

// The fades at the list's top and bottom run from this colour to the same colour at zero opacity,
// so rows seem to sink into the list's own background. A different fill for either would make the
// fades visible as bands.
const Gdk::RGBA kListFill = colorFromHex("111111");
const Gdk::RGBA kListBorder = colorFromHex("1F1F1F");

Gtk::Widget* makeCard() {
    return Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(cornerRadius), ShapeFill::solid(kListFill),
                                           ShapeStroke{kListBorder, 1});
}

// The edges of further cards stacked beyond the visible rows, reaching into a 30-point strip.
FrameStack* makeEdgeCards(bool top, const double& progress) {
    // The layout closures below keep a reference to progress, not a copy. The double must
    // therefore outlive the strip, and a new value shows only once the strip is laid out again,
    // which refreshScrollDecorations() asks for.
    auto* strip = Gtk::make_managed<FrameStack>();
    // The container's corners on the strip's side.
    strip->setClip([top] {
        return top ? VelraShape::roundedCorners(cornerRadius, cornerRadius, 0, 0)
                   : VelraShape::roundedCorners(0, 0, cornerRadius, cornerRadius);
    });
    // depth maps the scroll progress to how many points of the card reach into the strip.
    struct Card {
        double width;
        double (*depth)(double);
    };
    // Both cards are centred: in a strip 400 wide, the 370 card starts at x = 15 and the 386 card
    // at x = 7, so the narrower one looks further back.
    for (const Card card : {Card{370, backCardDepth}, Card{386, frontCardDepth}}) {
        strip->add(*makeCard(), [&progress, card, top](Size s) {
            const double depth = card.depth(progress);
            const double x = (s.width - card.width) / 2;
            // Each card keeps a full row's height and is shifted until only depth points lie
            // inside the strip; the clip cuts the rest. With a depth of 10 in a strip 30 high, a
            // top card ends at y = 10 and a bottom card begins at y = 20.
            return top ? Rect{x, depth - rowHeight, card.width, rowHeight} : Rect{x, s.height - depth, card.width, rowHeight};
        });
    }
    strip->set_can_target(false);
    return strip;
}

void switchOffOvershoot(Gtk::ScrolledWindow& scroll) {
    // Built on the first call and shared by later ones, so the style sheet is parsed once.
    static const Glib::RefPtr<Gtk::CssProvider> css = [] {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(
            "scrolledwindow.velra-still > overshoot, scrolledwindow.velra-still > undershoot "
            "{ background: none; box-shadow: none; border: none; }");
        return provider;
    }();
    scroll.add_css_class("velra-still");
    scroll.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

FreeHomeRecentsTray::FreeHomeRecentsTray(RecentsModel& recents, const RecentsTrayHome& home)
    : Glib::ObjectBase("FreeHomeRecentsTray"), recents_(recents), home_(home) {
    // Each layer keeps to the rounded outline itself: under cairo, a rounded clip over the whole
    // container would mask every drawing of the list a second time, in every frame it moves.
    container_ = Gtk::make_managed<FrameStack>();
    // The container takes the height geometry() works out, which can differ from the height
    // offered. The offered height is kept because later callers of geometry() need that input, not
    // the container's resulting size.
    add(*container_, [this](Size s) {
        offered_ = s.height;
        return Rect{0, 0, listWidth, geometry(s.height).height};
    });
    follow(expansion_);

    // 1. The list's fill.
    container_->add(*Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(cornerRadius),
                                                     ShapeFill::solid(kListFill)));
    auto open = [&recents](const RecentPresentationSession& s) { recents.openRecentSessionDetail(s); };

    // 2. The home's rows, cut to their own height.
    homeRows_ = Gtk::make_managed<RecentRowsColumn>(open);
    auto* homeFrame = Gtk::make_managed<FrameStack>();
    homeFrame->setClip([] { return VelraShape::roundedRectangle(cornerRadius); });
    // The rows are laid out at their full height whatever the frame's height is, so a shrinking
    // frame cuts them off instead of squeezing them.
    homeFrame->add(*homeRows_, [this](Size s) { return Rect{0, 0, s.width, rowsHeight(homeRows_->rowCount())}; });
    homeRowsBin_ = Gtk::make_managed<EffectBin>(*homeFrame);
    // Here s is the container's size, already a result of geometry(), so offered_ is passed in its
    // place. The minimum keeps the home rows from reaching below the container.
    container_->add(*homeRowsBin_, [this](Size s) {
        return Rect{0, 0, s.width, std::min(s.height, geometry(offered_).homeHeight)};
    });

    // 3. The scrolling list of every session.
    listRows_ = Gtk::make_managed<RecentRowsColumn>(open);
    scroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    // EXTERNAL lets the list scroll vertically without showing a scrollbar and without forcing the
    // window to grow to the content's height.
    scroll_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    scroll_->set_kinetic_scrolling(false);
    scroll_->set_overlay_scrolling(false);
    scroll_->set_propagate_natural_height(false);
    switchOffOvershoot(*scroll_);
    scroll_->set_child(*listRows_);
    auto* listFrame = Gtk::make_managed<FrameStack>();
    listFrame->setClip([] { return VelraShape::roundedRectangle(cornerRadius); });
    listFrame->add(*scroll_);
    auto* topFade = Gtk::make_managed<ShapeSurface>(VelraShape::rectangle(),
                                                    ShapeFill::verticalGradient(kListFill, withOpacity(kListFill, 0)));
    topGradient_ = Gtk::make_managed<EffectBin>(*topFade);
    // The fade lies over the rows, so it must let pointer events through to them.
    topGradient_->set_can_target(false);
    listFrame->add(*topGradient_, [](Size s) { return Rect{0, 0, s.width, gradientHeight}; });
    auto* bottomFade = Gtk::make_managed<ShapeSurface>(
        VelraShape::rectangle(), ShapeFill::verticalGradient(withOpacity(kListFill, 0), kListFill));
    bottomGradient_ = Gtk::make_managed<EffectBin>(*bottomFade);
    bottomGradient_->set_can_target(false);
    listFrame->add(*bottomGradient_, [](Size s) { return Rect{0, s.height - gradientHeight, s.width, gradientHeight}; });
    listBin_ = Gtk::make_managed<EffectBin>(*listFrame);
    container_->add(*listBin_);

    // 4, 5. The stacked card edges over the top and bottom of the list.
    topCards_ = makeEdgeCards(true, topProgress_);
    topEdges_ = Gtk::make_managed<EffectBin>(*topCards_);
    topEdges_->set_can_target(false);
    container_->add(*topEdges_, [](Size s) { return Rect{0, 0, s.width, edgeStripHeight}; });
    bottomCards_ = makeEdgeCards(false, bottomProgress_);
    bottomEdges_ = Gtk::make_managed<EffectBin>(*bottomCards_);
    bottomEdges_->set_can_target(false);
    // When the container is shorter than the strip, the strip starts at its top instead of above
    // it.
    container_->add(*bottomEdges_, [](Size s) {
        return Rect{0, std::max(0.0, s.height - edgeStripHeight), s.width, edgeStripHeight};
    });

    // 7. The hairline border.
    border_ = Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(cornerRadius), std::nullopt,
                                              ShapeStroke{kListBorder, 1});
    container_->add(*border_);

    bindings_.value(
        expansion_, [this] { return recents_.allRecentsListExpansionProgress.get(); },
        recents.allRecentsListExpansionProgress);
    // refreshSessions() reads the model's sessions as well as home_.homeRowCount(), so states of
    // both are watched here.
    bindings_.watch([this] { refreshSessions(); }, recents.recentSessions, recents.loadedRecentAccountID,
                    recents.pendingRecentSessionRemovalID, home.captionStage, home.isReturningFromPresentation,
                    home.hasCompletedOptionsEntrance, home.permissionSetupCompleted);
    bindings_.watch(
        [this] {
            // While returning from a presentation both home rows show at once; 2 is also the most
            // that refreshSessions() puts into this column.
            homeRows_->setRevealed(home_.isReturningFromPresentation.get() ? 2 : recents_.homeRecentVisibleLimit.get());
        },
        home.isReturningFromPresentation, recents.homeRecentVisibleLimit);
    bindings_.watch([this] { listRows_->setRevealed(recents_.allRecentsRevealedRowCount.get()); },
                    recents.allRecentsRevealedRowCount);
    bindings_.watch(
        [this] {
            // The two opacities add up to 1. In mid-fade neither copy takes clicks or keys: at 0.4
            // the home rows stand at 0.6 and the list at 0.4, and both are untargetable and inert.
            // Only below 0.01 or above 0.99 does one of them respond.
            const double shown = recents_.allRecentsScrollableContentOpacity.get();
            followEffect(homeRowsBin_->model(), {.opacity = 1 - shown});
            homeRowsBin_->set_can_target(shown < 0.01);
            followEffect(listBin_->model(), {.opacity = shown});
            listBin_->set_can_target(shown > 0.99);
            // The home's rows and the full list hold the same sessions: a screen reader hears the
            // one shown, once.
            setKeyboardInert(*homeRowsBin_, shown >= 0.01);
            setKeyboardInert(*listBin_, shown <= 0.99);
            refreshScrollDecorations();
        },
        recents.allRecentsScrollableContentOpacity);
    bindings_.watch([this] { border_->set_visible(!home_.isGreetingRetiring.get()); }, home.isGreetingRetiring);
    connections_.push_back(recents.allRecentsScrollRequested.connect(
        [this](RecentsModel::AllRecentsScroll request) { followScrollRequest(request); }));

    auto adjustment = scroll_->get_vadjustment();
    // scrollOffsetUpdate() decides whether a new position counts. On an empty result scrollOffset_
    // keeps its old value, so it can differ from the adjustment's own value.
    connections_.push_back(adjustment->signal_value_changed().connect([this] {
        const auto next = recents_layout::scrollOffsetUpdate(scroll_->get_vadjustment()->get_value(),
                                                             geometry(offered_).overflow, scrollOffset_);
        if (!next) return;
        scrollOffset_ = *next;
        refreshScrollDecorations();
    }));
    signal_destroy().connect([this] {
        bindings_.disconnect();
        for (auto& c : connections_) c.disconnect();
    });
}

FreeHomeRecentsTray::~FreeHomeRecentsTray() {
    bindings_.disconnect();
    for (auto& c : connections_) c.disconnect();
}

// Uses the animated expansion rather than the model's target, so heights and overflow are right
// for the current frame of the opening.
ListGeometry FreeHomeRecentsTray::geometry(double offered) const {
    return listGeometry(offered, listedCount_, homeCount_, expansion_.value());
}

void FreeHomeRecentsTray::refreshSessions() {
    const auto listed = recents_.listedRecentSessions();
    // The home column gets the first two sessions at most, and none when the list is empty. How
    // many of them count towards the height is settled separately by homeCount_.
    std::vector<RecentPresentationSession> homeRows(
        listed.begin(), listed.begin() + std::min<std::ptrdiff_t>(2, std::ptrdiff_t(listed.size())));
    listedCount_ = int(listed.size());
    // The row count is raised to 0 before the cast: -1 would otherwise become a huge unsigned
    // number and the minimum would pick the whole list. With 2 rows wanted and 1 session listed,
    // the result is 1.
    homeCount_ = int(std::min(listed.size(), std::size_t(std::max(home_.homeRowCount(), 0))));
    homeRows_->setSessions(homeRows);
    listRows_->setSessions(listed);
    // Runs after the counts are set, since the overflow is computed from them.
    refreshScrollDecorations();
    relayout();
}

void FreeHomeRecentsTray::refreshScrollDecorations() {
    const double offset = scrollOffset_;
    const double overflow = geometry(offered_).overflow;
    const double content = recents_.allRecentsScrollableContentOpacity.get();
    const double top = topEdgeProgress(offset), bottom = bottomEdgeProgress(offset, overflow);
    // Compared before the stored values are overwritten. Only a change in progress moves the
    // cards, so other refreshes change opacities without a new layout.
    const bool edgesMoved = top != topProgress_ || bottom != bottomProgress_;
    topProgress_ = top;
    bottomProgress_ = bottom;
    const double topProgress = topProgress_, bottomProgress = bottomProgress_;
    const bool showsTop = topProgress > 0.001 && overflow > 0;
    const bool showsBottom = bottomProgress > 0.001 && overflow > 0;
    // These opacities follow the scroll position directly; animating them would make them trail
    // behind the list.
    withoutViewAnimation([&] {
        // The edge strips sit beside the list in the container, so they must be multiplied by the
        // list's opacity to fade with it. The gradients below lie inside listBin_ and already fade
        // along with it.
        followEffect(topEdges_->model(), {.opacity = showsTop ? topProgress * content : 0.0});
        followEffect(bottomEdges_->model(), {.opacity = showsBottom ? bottomProgress * content : 0.0});
        followEffect(topGradient_->model(), {.opacity = offset > 1 ? 1.0 : 0.0});
        // With an overflow of 120, the bottom fade shows at offset 0 and goes out at 119.5, where
        // just 0.5 points remain; the one-point margin absorbs fractional offsets at the end.
        followEffect(bottomGradient_->model(), {.opacity = overflow - offset > 1 ? 1.0 : 0.0});
    });
    // Never from inside an allocation: the strips are laid out on the next frame.
    if (edgesMoved && !allocating_) {
        topCards_->relayout();
        bottomCards_->relayout();
    }
}

void FreeHomeRecentsTray::followScrollRequest(RecentsModel::AllRecentsScroll request) {
    using Scroll = RecentsModel::AllRecentsScroll;
    if (request == Scroll::backToTopIfScrolled) {
        if (recents_layout::isScrolled(scrollOffset_)) scrollToTop();
        return;
    }
    // The offset is zeroed ahead of the list's own movement, so the top decorations vanish at
    // once. Of the requests that get this far, only backToTop also moves the list.
    scrollOffset_ = 0;
    refreshScrollDecorations();
    if (request == Scroll::backToTop) scrollToTop();
}

void FreeHomeRecentsTray::scrollToTop() {
    auto adjustment = scroll_->get_vadjustment();
    if (recents_.isRecentSessionTransitioning.get()) {
        // Also stops an animated reset still running, which would scroll the list down again.
        scrollReset_.set(0);
        adjustment->set_value(0);
        return;
    }
    // Starts from the current position so that the animation does not jump.
    scrollReset_.set(adjustment->get_value());
    scrollReset_.animateTo(0, Animation::easeInOut(0.3));
    // Each tick writes the value before testing for the end, so the final position is written too,
    // and the callback removes itself by returning false. A second request during a run adds
    // another callback, but both read the same scrollReset_ and write the same position.
    add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        scroll_->get_vadjustment()->set_value(scrollReset_.value());
        return scrollReset_.isAnimating();
    });
}

void FreeHomeRecentsTray::size_allocate_vfunc(int width, int height, int baseline) {
    // The flag covers the base call too, because allocating the scrolled window can change its
    // adjustment and so reach refreshScrollDecorations() through the signal. The base call must
    // come first, as its layout closure updates offered_, from which the overflow is computed.
    allocating_ = true;
    FrameStack::size_allocate_vfunc(width, height, baseline);
    // The overflow changes with the offered height: the gradients and edges follow it.
    refreshScrollDecorations();
    allocating_ = false;
}

}  // namespace velra
