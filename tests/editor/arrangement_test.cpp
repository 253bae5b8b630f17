#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "editor/VelraEditorArrangement.h"

namespace velra {

using velra::testing::page;

namespace {

struct Layout {
    std::vector<VelraQuickViewerItem> items;
    std::unordered_map<Uuid, Uuid> parents;
    std::unordered_map<Uuid, VelraEditorDuplicateDirection> directions;
    Size reference{1000, 600};
    int anchor = 0;

    // A copy of `of` placed `direction` of it, appended to the pages (or inserted at `at`).
    const VelraQuickViewerItem& duplicate(std::size_t of, std::optional<VelraEditorDuplicateDirection> direction,
                                          std::optional<std::size_t> at = std::nullopt) {
        VelraQuickViewerItem d = items[of].duplicated();
        parents[d.id] = items[of].id;
        if (direction) directions[d.id] = *direction;
        const std::size_t i = at.value_or(items.size());
        items.insert(items.begin() + long(i), d);
        return items[i];
    }
    VelraEditorArrangement arrange(Size viewport) const {
        return makeEditorArrangement({items, parents, directions, reference, anchor}, viewport);
    }
};

constexpr Size kViewport{1600, 900};
using Dir = VelraEditorDuplicateDirection;

}  // namespace

TEST(ArrangementTest, FitRule) {
    struct Case {
        Size picture, viewport, reference, fitted;
    } cases[] = {
        {{2000, 1200}, {0, 0}, {1000, 600}, {1000, 600}},      // the reference box when set
        {{800, 600}, {0, 0}, {1000, 600}, {800, 600}},         // taller than the box: full height
        {{3000, 600}, {0, 0}, {1000, 600}, {1000, 200}},       // wider: full width
        {{2000, 1000}, {1160, 500}, {0, 0}, {1000, 500}},      // no reference: viewport − 160 by its height
        {{2000, 1000}, {150, 500}, {0, 0}, {1, 0.5}},          // a narrow viewport leaves a box 1 wide
        {{3, 1}, {0, 0}, {1000, 600}, {1000, 1000.0 / 3}},     // 1 point high: the width is the aspect
        {{0, 600}, {0, 0}, {1000, 600}, {0, 0}},               // no aspect
        {{2000, 1000}, {1160, 0}, {0, 0}, {0, 0}},             // no box height
        {{2000, 1000}, {1160, 500}, {1000, 0}, {1000, 500}},   // a reference with a zero side is not used
    };
    for (const auto& c : cases) {
        const Size s = fittedPageSize(c.picture, c.viewport, c.reference);
        EXPECT_NEAR(s.width, c.fitted.width, 1e-9) << c.picture.width << "x" << c.picture.height;
        EXPECT_NEAR(s.height, c.fitted.height, 1e-9) << c.picture.width << "x" << c.picture.height;
    }
}

TEST(ArrangementTest, NoPagesAndOnePage) {
    Layout empty;
    const auto none = empty.arrange(kViewport);
    EXPECT_TRUE(none.sizes.empty() && none.centers.empty() && none.centerYs.empty());
    EXPECT_EQ(none.contentSize, (Size{0, 0}));
    EXPECT_EQ(none.minimumX, 0);
    EXPECT_EQ(none.maximumY, 0);

    Layout one;
    one.items = {page(2000, 1200)};
    const auto a = one.arrange(kViewport);
    EXPECT_EQ(a.centers, std::vector<double>{0});
    EXPECT_EQ(a.centerYs, std::vector<double>{0});
    EXPECT_EQ(a.minimumX, -500);
    EXPECT_EQ(a.maximumX, 500);
    EXPECT_EQ(a.minimumY, -300);
    EXPECT_EQ(a.maximumY, 300);
    EXPECT_EQ(a.contentSize, (Size{1000, 600}));
}

TEST(ArrangementTest, OriginalsAndRightDuplicatesInTheRow) {
    Layout l;
    l.items = {page(2000, 1200), page(800, 600)};  // A 1000 wide, B 800 wide
    auto a = l.arrange(kViewport);  // G = 880
    EXPECT_EQ(a.centers, (std::vector<double>{0, 1780}));
    EXPECT_EQ(a.minimumX, -500);
    EXPECT_EQ(a.maximumX, 2180);

    l.duplicate(0, Dir::right, 1);  // D between A and B
    a = l.arrange(kViewport);
    EXPECT_EQ(a.centers, (std::vector<double>{0, 1880, 3660}));
    EXPECT_EQ(a.centerYs, (std::vector<double>{0, 0, 0}));

    l.duplicate(0, Dir::right, 2);  // a second right duplicate of A, still before B
    a = l.arrange(kViewport);
    EXPECT_EQ(a.centers[2], 3760);
    EXPECT_GT(a.centers[3] - 400, 3760 + 500);  // B further right
}

TEST(ArrangementTest, BelowDuplicatesStackUnderTheirParent) {
    Layout l;
    l.items = {page(2000, 1200)};
    l.duplicate(0, Dir::below);
    l.duplicate(0, Dir::below);
    const auto a = l.arrange(kViewport);  // Y = 306
    EXPECT_EQ(a.centers, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(a.centerYs, (std::vector<double>{0, 906, 1812}));
    EXPECT_EQ(a.maximumY, 2112);
}

TEST(ArrangementTest, GapsHaveTheirMinimums) {
    Layout l;
    l.items = {page(2000, 1200), page(2000, 1200)};
    l.duplicate(0, Dir::below);
    const auto a = l.arrange({200, 300});  // G = 160, Y = 120
    EXPECT_EQ(a.centers[1], 1160);
    EXPECT_EQ(a.centerYs[2], 720);  // 300 + 120 + 300
}

TEST(ArrangementTest, MissingDirectionAndMissingParent) {
    Layout l;
    l.items = {page(2000, 1200)};
    l.duplicate(0, std::nullopt);  // no direction: to the right
    EXPECT_EQ(l.arrange(kViewport).centers[1], 1880);

    Layout orphan;
    orphan.items = {page(2000, 1200)};
    VelraQuickViewerItem d = orphan.items[0].duplicated();
    orphan.parents[d.id] = Uuid::generate();  // parent not among the pages: placed as an original
    orphan.items.push_back(d);
    EXPECT_EQ(orphan.arrange(kViewport).centers[1], 1880);
    EXPECT_EQ(orphan.arrange(kViewport).centerYs[1], 0);
}

TEST(ArrangementTest, AnchorIsClampedAndBecomesTheOrigin) {
    Layout l;
    l.items = {page(2000, 1200), page(2000, 1200), page(2000, 1200)};
    l.anchor = 7;
    auto a = l.arrange(kViewport);
    EXPECT_EQ(a.centers, (std::vector<double>{-3760, -1880, 0}));
    EXPECT_EQ(a.minimumX, -4260);
    l.anchor = -2;
    a = l.arrange(kViewport);
    EXPECT_EQ(a.centers, (std::vector<double>{0, 1880, 3760}));
}

// The right duplicate of A's below duplicate and the below duplicate of A's right duplicate would
// share a centre; so would a second right duplicate of A and the right duplicate of A's duplicate.
TEST(ArrangementTest, ADuplicateStepsPastASlotAnotherPageTook) {
    {
        Layout l;
        l.items = {page(2000, 1200)};
        l.duplicate(0, Dir::below);                         // 1: below A
        l.duplicate(0, Dir::right);                         // 2: right of A
        l.duplicate(1, Dir::right);                         // 3: right of 1, at (1880, 906)
        const auto& d = l.duplicate(2, Dir::below);         // 4: below 2 would be (1880, 906) too
        (void)d;
        const auto a = l.arrange(kViewport);
        EXPECT_EQ(a.centers[3], 1880);
        EXPECT_EQ(a.centerYs[3], 906);
        EXPECT_EQ(a.centers[4], 1880);
        EXPECT_EQ(a.centerYs[4], 1812);  // one step of h + Y further down
    }
    {
        Layout l;
        l.items = {page(2000, 1200)};
        l.duplicate(0, Dir::right);  // 1: right of A at 1880
        l.duplicate(1, Dir::right);  // 2: right of 1 at 3760
        l.duplicate(0, Dir::right);  // 3: A's second right duplicate would be at 3760 too
        const auto a = l.arrange(kViewport);
        EXPECT_EQ(a.centers, (std::vector<double>{0, 1880, 3760, 5640}));
        EXPECT_EQ(a.centerYs, (std::vector<double>{0, 0, 0, 0}));
    }
}

}  // namespace velra
