/*
 * Checks which animation an observer sees while a value changes inside nested transactions, and
 * that leaving a transaction, normally or by an exception, brings back the one around it. The
 * observer samples currentViewAnimation() while set runs, so an entry in seen belongs to the
 * transaction active at that moment.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/Observable.h"
#include "ui/ViewAnimation.h"

namespace velra {

TEST(ViewAnimation, ChangesInsideATransactionCarryItsAnimationToObservers) {
    Observable<int> value{0};
    std::vector<std::optional<Animation>> seen;
    // Registering the observer records nothing by itself. Each set(n) adds one entry at seen[n -
    // 1], which gives the seven entries asserted below.
    value.observe([&](const int&) { seen.push_back(currentViewAnimation()); });

    value.set(1);
    withViewAnimation(Animation::spring(0.42, 0.84, 0.08), [&] {
        value.set(2);
        // The innermost transaction wins, and the outer one is back after it.
        withViewAnimation(Animation::timingCurve(kRevealEasing, 0.42), [&] { value.set(3); });
        withoutViewAnimation([&] { value.set(4); });
        value.set(5);
    });
    withViewAnimation(Animation::none(), [&] { value.set(6); });
    withViewAnimation(Animation::easeOut(0), [&] { value.set(7); });

    ASSERT_EQ(seen.size(), 7u);
    EXPECT_FALSE(seen[0]);
    ASSERT_TRUE(seen[1]);
    EXPECT_EQ(seen[1]->kind, Animation::Kind::Spring);
    EXPECT_DOUBLE_EQ(seen[1]->response, 0.42);
    EXPECT_DOUBLE_EQ(seen[1]->dampingFraction, 0.84);
    ASSERT_TRUE(seen[2]);
    EXPECT_EQ(seen[2]->kind, Animation::Kind::Curve);
    EXPECT_DOUBLE_EQ(seen[2]->duration, 0.42);
    EXPECT_FALSE(seen[3]);
    ASSERT_TRUE(seen[4]);
    EXPECT_EQ(seen[4]->kind, Animation::Kind::Spring);
    EXPECT_FALSE(seen[5]) << "no animation is the same as none";
    EXPECT_FALSE(seen[6]) << "a curve of no time lands at once";
    EXPECT_FALSE(currentViewAnimation());
}

TEST(ViewAnimation, AnExceptionLeavingTheTransactionRestoresTheOuterOne) {
    withViewAnimation(Animation::easeInOut(0.3), [] {
        try {
            // The exception unwinds through the inner call, so the restore has to happen during
            // unwinding. Spring inside and Curve outside tell the two transactions apart.
            withViewAnimation(Animation::spring(0.5, 1), [] { throw 1; });
        } catch (int) {
        }
        ASSERT_TRUE(currentViewAnimation());
        EXPECT_EQ(currentViewAnimation()->kind, Animation::Kind::Curve);
    });
    EXPECT_FALSE(currentViewAnimation());
}

}  // namespace velra
