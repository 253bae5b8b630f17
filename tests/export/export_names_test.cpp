// Names of exported files: the cleaned title, the page number and the length limits.

#include <gtest/gtest.h>

#include "capture/VelraShotsStorage.h"
#include "core/Text.h"
#include "export/VelraExportNames.h"

namespace velra {

TEST(ExportNamesTest, TitlesAreCleanedForFileNames) {
    struct Case {
        std::string title, expected;
    };
    const std::vector<Case> cases = {
        {"Landing page", "Landing page"},
        {"Q3/Q4: review", "Q3 Q4  review"},  // the space after the colon stays in its piece
        {"a\tb\nc\rd", "a b c d"},
        {"  ..Pitch deck.. ", "Pitch deck"},
        {"in\u200Bvisible", "in visible"},         // a format character splits
        {"bell\x07ring", "bell ring"},              // a control character splits
        {"", "Velra export"},
        {" . / : ", "Velra export"},
        {"::", "Velra export"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitisedExportName(c.title), c.expected) << c.title;
}

TEST(ExportNamesTest, LongTitlesKeepEightyWholeCharacters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
    const std::string flags = "\U0001F1EB\U0001F1F7";                          // one character, 8 bytes
    const std::string accent = "e\u0301";                                     // one character, 3 bytes

    EXPECT_EQ(sanitisedExportName(std::string(100, 'x')), std::string(80, 'x'));
    // The eightieth character is a letter with its combining mark: both stay.
    const std::string marked = std::string(79, 'x') + accent + "zz";
    EXPECT_EQ(sanitisedExportName(marked), std::string(79, 'x') + accent);

    std::string manyFlags;
    for (int i = 0; i < 90; ++i) manyFlags += flags;
    EXPECT_EQ(text::graphemeCount(sanitisedExportName(manyFlags)), 25u);  // within 200 bytes

    // The joiners inside a family are format characters: they split it like any other, and the cut
    // keeps whole characters within 200 bytes.
    std::string families;
    for (int i = 0; i < 90; ++i) families += family;
    const std::string cut = sanitisedExportName(families);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_TRUE(text::isValidUtf8(cut));
    EXPECT_EQ(cut.find("\u200D"), std::string::npos);
    EXPECT_EQ(cut.rfind("\U0001F468 \U0001F469 \U0001F467", 0), 0u);
}

TEST(ExportNamesTest, FileNamesCarryThePageNumberOnlyWhenThereAreSeveralPages) {
    EXPECT_EQ(exportFileName("Pitch/deck", 0, 1, "png"), "Pitch deck.png");
    EXPECT_EQ(exportFileName("Pitch/deck", 2, 5, "png"), "Pitch deck \u2013 3.png");
    EXPECT_EQ(exportFileName("Pitch", 1, 2, "jpg"), "Pitch \u2013 2.jpg");
    EXPECT_EQ(exportFileName("", 0, 3, "pdf"), "Velra export \u2013 1.pdf");
}

TEST(ExportNamesTest, SessionFolderTitlesShareTheCleaningWithTheirOwnLimits) {
    EXPECT_EQ(sanitizedSessionTitle("Q3/Q4:review"), sanitisedExportName("Q3/Q4:review"));
    EXPECT_EQ(sanitizedSessionTitle(""), "Untitled session");
    EXPECT_EQ(sanitizedSessionTitle(std::string(100, 'x')), std::string(64, 'x'));
}

TEST(ExportNamesSpacesTest, PiecesKeepTheirOwnSpaces) {
    // The colon and the slash split the title, the space after the colon stays in its piece, the
    // pieces are joined with one space each and the final full stop is trimmed.
    EXPECT_EQ(velra::sanitisedExportName("Demo: final/review."), "Demo  final review");
    EXPECT_EQ(velra::exportFileName("Demo: final/review.", 2, 4, "png"), "Demo  final review \u2013 3.png");
}

}  // namespace velra
