/*
 * Checks on virtual time how a popup sheet's backdrop and slide keep a motion lease while their
 * values move and give it back at the end. The clock stands still until a test advances it, so
 * values can be read midway through a motion and again just after it. The last test needs no
 * clock: it looks names up in the shared asset catalogue and follows the fallback from asset to
 * symbol to nothing.
 */
#include <gtest/gtest.h>

#include "core/Scheduler.h"
#include "ui/AssetCatalog.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PopupSheetModels.h"

namespace velra {

namespace {

// The clock comes before the scope that refers to it, so it also outlives that scope.
struct PopupSheetTest : ::testing::Test {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
};

}  // namespace

TEST_F(PopupSheetTest, HiddenBackdropIsClearAndIgnoresTaps) {
    int dismissed = 0;
    DismissiblePopupBackdropModel backdrop(false, 0.4, [&] { ++dismissed; });
    EXPECT_EQ(backdrop.fillOpacity(), 0);
    backdrop.tap();
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(backdrop.holdsMotionLease());
}

TEST_F(PopupSheetTest, VisibleBackdropDimsAndDismissesOncePerTap) {
    int dismissed = 0;
    DismissiblePopupBackdropModel backdrop(true, 0.4, [&] { ++dismissed; });
    EXPECT_DOUBLE_EQ(backdrop.fillOpacity(), 0.4);
    backdrop.tap();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(PopupSheetTest, BackdropHoldsLeaseOnlyWhileItsVisibilityMoves) {
    DismissiblePopupBackdropModel backdrop(false, 0.4, [] {});
    int changes = 0;
    backdrop.signalChanged().connect([&] { ++changes; });
    backdrop.setVisible(true, popupSheetMotion());
    EXPECT_TRUE(backdrop.holdsMotionLease());
    clock.advance(0.41);
    EXPECT_TRUE(backdrop.holdsMotionLease());
    EXPECT_GT(backdrop.fillOpacity(), 0.0);
    EXPECT_LT(backdrop.fillOpacity(), 0.4);
    // This brings the total to 0.83 s, by which time the sheet motion has ended.
    clock.advance(0.42);
    // The end of the motion is announced without any frame, so the lease goes back at once.
    EXPECT_FALSE(backdrop.holdsMotionLease());
    EXPECT_DOUBLE_EQ(backdrop.fillOpacity(), 0.4);
    EXPECT_EQ(changes, 2);

    // Without an animation the value jumps to its target, so there is no motion to hold a lease
    // for.
    backdrop.setVisible(false, Animation::none());
    EXPECT_FALSE(backdrop.holdsMotionLease());
    EXPECT_EQ(backdrop.fillOpacity(), 0);
}

TEST_F(PopupSheetTest, SlideLeaseAndAnimationStrippingFollowTheRestTolerance) {
    struct Case {
        double translation;
        bool away;
    };
    // The tolerance of 0.01 is inclusive and applies on both sides of zero: 0.01 still counts as
    // rest, 0.011 does not.
    for (const Case c : {Case{0, false}, Case{0.01, false}, Case{-0.01, false}, Case{0.011, true}, Case{-0.011, true},
                         Case{322, true}}) {
        PopupSheetSlideModel slide;
        slide.setTranslation(c.translation, Animation::none());
        EXPECT_EQ(slide.holdsMotionLease(), c.away) << c.translation;
        // Away from rest the requested animation is replaced by one that does not animate; at rest
        // it passes through.
        EXPECT_EQ(slide.effectiveAnimation(Animation::easeOut(0.2)).isAnimated(), !c.away) << c.translation;
    }
}

TEST_F(PopupSheetTest, SlideIntoRestReleasesWhenTheMotionEnds) {
    PopupSheetSlideModel slide(370);
    slide.setTranslation(0, popupSheetMotion());
    clock.advance(0.5);
    // The target is already 0, within the tolerance, but the lease is kept until the motion
    // towards it ends.
    EXPECT_TRUE(slide.holdsMotionLease());
    EXPECT_GT(slide.translation(), 0.0);
    clock.advance(0.33);
    EXPECT_FALSE(slide.holdsMotionLease());
    EXPECT_EQ(slide.translation(), 0);
}

TEST(AssetCatalogTest, BundledAssetsWinAndMissingOnesFallBackToSymbols) {
    auto& catalog = AssetCatalog::shared();
    EXPECT_TRUE(catalog.hasAsset("permission_close"));
    EXPECT_TRUE(catalog.hasSymbol("xmark"));
    EXPECT_FALSE(catalog.hasAsset("no-such-asset"));
    // Neither a relative path nor an empty string counts as a name, even when the path ends in
    // that of a bundled asset.
    EXPECT_FALSE(catalog.hasAsset("../icons/permission_close"));
    EXPECT_FALSE(catalog.hasAsset(""));

    // Both names exist here, so this shows that the asset is preferred to the symbol.
    EXPECT_EQ(PermissionAssetIcon::resolve("permission_close", "xmark"), PermissionAssetIcon::Source::Asset);
    EXPECT_EQ(PermissionAssetIcon::resolve("no-such-asset", "xmark"), PermissionAssetIcon::Source::Symbol);
    EXPECT_EQ(PermissionAssetIcon::resolve("no-such-asset", "no.such.symbol"), PermissionAssetIcon::Source::Nothing);

    auto texture = catalog.asset("permission_close", 40);
    // The test must stop here if there is no texture, because the next line dereferences it.
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_width(), 40);
    EXPECT_FALSE(catalog.asset("no-such-asset", 40));
}

}  // namespace velra
