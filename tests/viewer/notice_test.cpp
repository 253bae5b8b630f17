// The notice at the top of the viewer: replaced in place, gone 2.8 s after the latest one.

#include <gtest/gtest.h>

#include "core/Curves.h"
#include "ui/ViewAnimation.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

TEST(NoticeTest, ASecondNoticeReplacesTheFirstAndRestartsTheTime) {
    ViewerModeFixture m;
    auto& v = m.view();
    std::vector<std::optional<Animation>> animations;
    v.editorExportNotice.observe([&](const auto&) { animations.push_back(currentViewAnimation()); });

    v.showExportNotice("Saved to Pictures", true);
    m.at(0, 1.0);
    v.showExportNotice("Couldn\u2019t export the PDF", false);
    EXPECT_EQ(v.editorExportNotice.get(), (VelraEditorExportNotice{"Couldn\u2019t export the PDF", false}));
    m.at(0, 3.79);
    EXPECT_TRUE(v.editorExportNotice.get());
    m.at(0, 3.81);
    EXPECT_FALSE(v.editorExportNotice.get());
    EXPECT_FALSE(v.editorExportNoticeTask);

    ASSERT_EQ(animations.size(), 3u);  // shown, replaced, hidden: each animated alike
    for (const auto& a : animations) {
        ASSERT_TRUE(a);
        EXPECT_DOUBLE_EQ(a->duration, 0.34);
        EXPECT_DOUBLE_EQ(a->curve.value(0.3), kRevealEasing.value(0.3));
    }
}

}  // namespace velra::testing
