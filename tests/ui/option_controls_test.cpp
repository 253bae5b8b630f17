// The option page's controls and drawer helpers, headless: their values over virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Curves.h"
#include "core/Scheduler.h"
#include "ui/ChromeShadowToggleModel.h"
#include "ui/ImagePageOptionEntranceModifier.h"
#include "ui/OptionClosure1RowModel.h"
#include "ui/OptionClosure1VisualModifier.h"
#include "ui/PremiumDrawerViewportModel.h"
#include "ui/ScrollTopResetModel.h"
#include "ui/ToggleCapsuleCutoutShape.h"

namespace velra {

namespace {

// The scope refers to the clock, so the clock must be declared first: members are built in order
// and destroyed in reverse, which keeps the clock alive until the scope has ended. Each test gets
// its own fixture, so virtual time begins again for each one.
struct OptionControls : ::testing::Test {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
};

}  // namespace

TEST_F(OptionControls, TheToggleSlidesItsKnobAndTheFillsHoleTogetherOnItsSpring) {
    ChromeShadowToggleModel toggle(false);
    EXPECT_EQ(toggle.holeCenterX(), 20);
    EXPECT_EQ(toggle.fillOpacity(), 0);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(toggle.knobCenter(), (Point{20, 20}));

    // The knob travels from 20 to 42, hence the factor 22 below. The change is made before the
    // clock has moved, so t serves both as clock time and as the spring's age.
    toggle.setOn(true);
    const Spring spring(0.42, 0.84);
    double previousOpacity = 0;
    for (double t = 0.02; t < 0.6; t += 0.02) {
        clock.advanceTo(t);
        EXPECT_NEAR(toggle.holeCenterX(), 20 + 22 * spring.value(t), 1e-6) << t;
        // The hole is under the knob all along, and the fill fades in with the same motion.
        EXPECT_EQ(toggle.knobCenter().x, toggle.holeCenterX());
        // The spring may run a little past 1 before it settles. The opacity is capped there, while
        // the hole's centre follows the raw value and may pass 42 for a moment.
        EXPECT_NEAR(toggle.fillOpacity(), std::min(spring.value(t), 1.0), 1e-6);
        // The opacity may sink slightly when the spring swings back, so the check allows a drop of
        // 0.05 between samples instead of demanding a strict rise.
        EXPECT_GE(toggle.fillOpacity(), previousOpacity - 0.05);
        EXPECT_LE(toggle.fillOpacity(), 1);
        previousOpacity = toggle.fillOpacity();
    }
    // Once the motion has ended the values must be the exact targets, not the spring's last sample
    // near them, so the checks after this use equality.
    clock.runUntilIdle();
    EXPECT_EQ(toggle.holeCenterX(), 42);
    EXPECT_EQ(toggle.fillOpacity(), 1);

    // Setting the state it has changes nothing.
    toggle.setOn(true);
    EXPECT_FALSE(toggle.isAnimating());
}

TEST_F(OptionControls, TheCutOutFillHasItsHoleWhereTheKnobIs) {
    const Rect track{0, 0, 62, 40};
    struct Probe {
        double holeCenterX;
        Point p;
        bool filled;
    };
    // The track's round ends are centred at x = 20 and x = 42, the hole's two resting places.
    // Points 13 from the hole's centre are open, while (58, 20), 16 away, is filled, which puts
    // the hole's edge between the two. The corners (1, 1) and (61, 39) lie about 27 from the
    // nearest end's centre, beyond its radius of 20, so they are outside the track altogether.
    const Probe probes[] = {
        {42, {42, 20}, false}, {42, {42 + 13, 20}, false}, {42, {42 - 13, 20}, false}, {42, {42, 7}, false},
        {42, {20, 20}, true},  {42, {8, 20}, true},        {42, {42, 2}, true},       {42, {58, 20}, true},
        {20, {20, 20}, false}, {20, {42, 20}, true},       {20, {1, 1}, false},        {20, {61, 39}, false},
    };
    for (const auto& probe : probes) {
        const VelraShape shape = ToggleCapsuleCutoutShape{probe.holeCenterX}.shape();
        // With the even-odd rule an inner outline cuts a hole whichever way it is wound. A winding
        // fill could paint over it if both outlines ran in the same direction.
        EXPECT_TRUE(shape.evenOdd());
        EXPECT_EQ(shape.contains(track, probe.p), probe.filled)
            << "hole at " << probe.holeCenterX << ", point " << probe.p.x << "," << probe.p.y;
    }
}

TEST_F(OptionControls, VisualRecipesScaleAboutTheirOwnAnchors) {
    const Effect row = OptionClosure1VisualModifier{0, 1.2, 10, 0.992}.effect();
    EXPECT_EQ(row.opacity, 0);
    EXPECT_EQ(row.blur, 1.2);
    EXPECT_EQ(row.offsetY, 10);
    EXPECT_EQ(row.scale, 0.992);
    // The row shrinks towards its top edge, whereas the page entrance further down shrinks towards
    // its centre.
    EXPECT_EQ(row.scaleAnchor, UnitPoint::top());
    EXPECT_TRUE((OptionClosure1VisualModifier{1, 0, 0, 1}.effect().isIdentity()));

    const Effect hidden = ImagePageOptionEntranceModifier{false, 0}.effect();
    EXPECT_EQ(hidden.opacity, 0);
    EXPECT_EQ(hidden.blur, 0.7);
    EXPECT_EQ(hidden.offsetY, 7);
    EXPECT_EQ(hidden.scale, 0.995);
    EXPECT_EQ(hidden.scaleAnchor, UnitPoint::center());
    EXPECT_TRUE((ImagePageOptionEntranceModifier{true, 0}.effect().isIdentity()));
}

TEST_F(OptionControls, AnEntranceStartsItsSpringAfterItsDelayInBothDirections) {
    EffectModel element(ImagePageOptionEntranceModifier{false, 0.18}.effect());
    const Spring spring(0.72, 1.0);
    // The element is carried from one pass to the next, so the order matters: entering moves the
    // offset from 7 to 0, and leaving then starts from that 0 and returns to 7.
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "entering" : "leaving");
        const double from = element.current().offsetY, to = visible ? 0 : 7;
        // The clock keeps running between the passes, so times are counted from here and not from
        // zero.
        const double start = clock.now();
        ImagePageOptionEntranceModifier{visible, 0.18}.update(element);
        clock.advanceTo(start + 0.17);
        EXPECT_EQ(element.current().offsetY, from) << "still waiting";
        clock.advanceTo(start + 0.18 + 0.2);
        // At 0.38 s after the update the spring is only 0.2 s old, because the delay does not
        // count towards its age.
        EXPECT_NEAR(element.current().offsetY, from + (to - from) * spring.value(0.2), 1e-6);
        clock.runUntilIdle();
        EXPECT_EQ(element.current(), (ImagePageOptionEntranceModifier{visible, 0.18}.effect()));
    }
    // The same state again starts nothing.
    ImagePageOptionEntranceModifier{false, 0.18}.update(element);
    EXPECT_FALSE(element.isAnimating());
}

TEST_F(OptionControls, AClosedDrawerIsNothingHighButKeepsItsContentAtTheExpandedHeight) {
    PremiumDrawerViewportModel drawer(false, 249);
    EXPECT_EQ(drawer.visibleHeight(), 0);
    EXPECT_EQ(drawer.contentHeight(), 249);

    // A new height while closed: the content follows, nothing shows.
    drawer.setExpandedHeight(309);
    // Any motion that the new height may start is run out first, so the checks see resting values.
    clock.runUntilIdle();
    EXPECT_EQ(drawer.visibleHeight(), 0);
    EXPECT_EQ(drawer.contentHeight(), 309);

    // Opening runs the first spring.
    const Spring open(0.56, 0.95), resize(0.48, 0.94);
    const double t0 = clock.now();
    drawer.setExpanded(true);
    clock.advanceTo(t0 + 0.15);
    // The new height, 309, is the target here although it was set while the drawer was closed.
    EXPECT_NEAR(drawer.visibleHeight(), 309 * open.value(0.15), 1e-6);
    clock.runUntilIdle();
    EXPECT_EQ(drawer.visibleHeight(), 309);

    // A new height while open runs the second spring, for the content and what shows of it.
    const double t1 = clock.now();
    drawer.setExpandedHeight(249);
    clock.advanceTo(t1 + 0.1);
    EXPECT_NEAR(drawer.visibleHeight(), 309 - 60 * resize.value(0.1), 1e-6);
    // In an open drawer both heights move on the same spring from 309 to 249, so they agree at
    // every moment and no gap or clipping shows during the resize.
    EXPECT_NEAR(drawer.contentHeight(), drawer.visibleHeight(), 1e-9);
    clock.runUntilIdle();

    // Closing cuts back to nothing with the first spring while the content keeps its height.
    const double t2 = clock.now();
    drawer.setExpanded(false);
    clock.advanceTo(t2 + 0.2);
    // Only the visible height moves when closing: it falls from 249 while the content stays at
    // exactly 249, so the content is cut off and not squeezed.
    EXPECT_NEAR(drawer.visibleHeight(), 249 * (1 - open.value(0.2)), 1e-6);
    EXPECT_EQ(drawer.contentHeight(), 249);
    clock.runUntilIdle();
    EXPECT_EQ(drawer.visibleHeight(), 0);
}


TEST_F(OptionControls, AHiddenRowShowsNothingTakesNoClicksAndCollapsesOnlyWhenAsked) {
    struct Case {
        bool visible, collapses;
        double height, opacity, blur, offsetY, scale;
        bool takesClicks;
    };
    // The full height is 60, the sum of the 10 and 50 given to the model. The collapse flag makes
    // no difference to a visible row; for a hidden one it decides between a frame of 60 and a
    // frame of 0.
    const Case cases[] = {
        {true, false, 60, 1, 0, 0, 1, true},
        {true, true, 60, 1, 0, 0, 1, true},
        {false, false, 60, 0, 0.55, -6, 0.996, false},
        {false, true, 0, 0, 0.55, -6, 0.996, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.visible ? "visible" : "hidden") + (c.collapses ? ", collapsing" : ""));
        // Reached by a change from the other state, so the end state of each animation is checked too.
        OptionClosure1RowModel row(!c.visible, 10, 50, c.collapses);
        row.setVisible(c.visible);
        clock.runUntilIdle();
        // The full height is independent of the state, so a collapsed row still knows what to grow
        // back to.
        EXPECT_EQ(row.fullHeight(), 60);
        EXPECT_NEAR(row.frameHeight(), c.height, 1e-9);
        const Effect e = row.effect().current();
        EXPECT_NEAR(e.opacity, c.opacity, 1e-9);
        EXPECT_NEAR(e.blur, c.blur, 1e-9);
        EXPECT_NEAR(e.offsetY, c.offsetY, 1e-9);
        EXPECT_NEAR(e.scale, c.scale, 1e-9);
        EXPECT_EQ(e.scaleAnchor, UnitPoint::top());
        EXPECT_EQ(row.takesClicks(), c.takesClicks);
        // Clicks and accessibility go together: a row that keeps its space while hidden must be
        // neither clickable nor announced.
        EXPECT_EQ(row.isHiddenFromAccessibility(), !c.takesClicks);
    }
}

TEST_F(OptionControls, HidingARowEasesOutInAFifthOfASecondAndShowingSprings) {
    OptionClosure1RowModel row(true, 10, 50, true);
    const double t0 = clock.now();
    row.setVisible(false);
    // Hiding lasts 0.17 s, so 0.085 s is half-way and the curve is read at 0.5. Opacity and frame
    // height share that one progress value.
    clock.advanceTo(t0 + 0.085);
    EXPECT_NEAR(row.effect().current().opacity, 1 - kEaseOut.value(0.5), 1e-9);
    EXPECT_NEAR(row.frameHeight(), 60 * (1 - kEaseOut.value(0.5)), 1e-9);
    clock.advanceTo(t0 + 0.17);
    // Exactly at the end the height is already 0 and the animation over, with no further step of
    // the clock needed.
    EXPECT_EQ(row.frameHeight(), 0);
    EXPECT_FALSE(row.isAnimating());

    const Spring spring(0.42, 0.97);
    const double t1 = clock.now();
    row.setVisible(true);
    clock.advanceTo(t1 + 0.1);
    // Showing starts again from the collapsed frame, so the height is 60 times the spring's value
    // and the offset is what remains of the -6.
    EXPECT_NEAR(row.frameHeight(), 60 * spring.value(0.1), 1e-6);
    EXPECT_NEAR(row.effect().current().offsetY, -6 * (1 - spring.value(0.1)), 1e-6);
    clock.runUntilIdle();
    EXPECT_EQ(row.frameHeight(), 60);
}

namespace {

// A reset view whose scroll view appears after some attempts.
struct ResetProbe {
    int attempts = 0;
    int scrollViewAfter = 1000;  // attempts without a scroll view
    int resets = 0;
    // The attempt counts itself before it looks, so with scrollViewAfter at 4 the fifth call is
    // the first to return true. The closure keeps a pointer to this probe, which therefore must
    // stay where it was built. The model sits behind a pointer so that a test can destroy it while
    // the counters remain readable.
    std::unique_ptr<ScrollTopResetModel> model = std::make_unique<ScrollTopResetModel>([this] {
        ++attempts;
        if (attempts <= scrollViewAfter) return false;
        ++resets;
        return true;
    });
    std::vector<std::string> reports;
    std::function<void()> report(std::string name) {
        // The name is captured by value because the callback runs on a later turn, after the
        // argument has gone.
        return [this, name] { reports.push_back(name); };
    }
};

}  // namespace

TEST_F(OptionControls, ScrollResetHandlesEachNewPositiveTokenOnce) {
    ResetProbe probe;
    probe.scrollViewAfter = 0;
    probe.model->update(0, probe.report("zero"));
    probe.model->update(-3, probe.report("negative"));
    clock.runUntilIdle();
    EXPECT_EQ(probe.attempts, 0);
    EXPECT_TRUE(probe.reports.empty());
    // Zero and negative tokens are not requests: they queue no attempt, report nothing and leave
    // the handled token alone.
    EXPECT_EQ(probe.model->handledRequestToken(), 0);

    probe.model->update(1, probe.report("first"));
    EXPECT_EQ(probe.attempts, 0) << "the attempt waits for a later turn";
    clock.runUntilIdle();
    EXPECT_EQ(probe.resets, 1);
    EXPECT_EQ(probe.reports, std::vector<std::string>{"first"});

    probe.model->update(1, probe.report("again"));
    clock.runUntilIdle();
    // Token 1 has been handled, so a repeated update with it starts no attempt and drops its
    // callback.
    EXPECT_EQ(probe.attempts, 1);
    EXPECT_EQ(probe.reports.size(), 1u);

    // Two tokens before the first attempt runs: only the later one scrolls and reports.
    probe.model->update(2, probe.report("second"));
    probe.model->update(3, probe.report("third"));
    clock.runUntilIdle();
    // This is the total for the whole test, one reset for token 1 and one for token 3.
    EXPECT_EQ(probe.resets, 2);
    EXPECT_EQ(probe.reports, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(probe.model->handledRequestToken(), 3);
}

TEST_F(OptionControls, ScrollResetTriesFiveTimesForAScrollView) {
    struct Case {
        int scrollViewAfter;  // attempts that find no scroll view
        int resets;
    };
    // The cases cover never finding a view, finding it on the fifth and last attempt, and finding
    // it on the third. The expected counts are min(1001, 5) = 5, min(5, 5) = 5 and min(3, 5) = 3.
    for (const Case c : {Case{1000, 0}, Case{4, 1}, Case{2, 1}}) {
        SCOPED_TRACE(c.scrollViewAfter);
        // Each case needs a new probe, since a model that has handled token 1 would ignore it the
        // next time.
        ResetProbe probe;
        probe.scrollViewAfter = c.scrollViewAfter;
        probe.model->update(1, probe.report("reported"));
        clock.runUntilIdle();
        EXPECT_EQ(probe.attempts, std::min(c.scrollViewAfter + 1, 5));
        EXPECT_EQ(probe.resets, c.resets);
        EXPECT_EQ(probe.reports, std::vector<std::string>{"reported"}) << "once, reset or given up";
    }
    {
        // The view goes while its attempt waits: the attempt ends quietly.
        ResetProbe gone;
        gone.scrollViewAfter = 0;
        gone.model->update(1, gone.report("never"));
        // The queued turn is still on the clock when the model goes, so running the clock
        // afterwards shows that it no longer reaches the closure or the callback.
        gone.model.reset();
        clock.runUntilIdle();
        EXPECT_EQ(gone.attempts, 0);
        EXPECT_TRUE(gone.reports.empty());
    }
}

}  // namespace velra
