// A failed export says why: the write error reaches the notice after the notice's own words.
#include <gtest/gtest.h>

#include "export/VelraExportOutput.h"
#include "export/VelraExportPDF.h"
#include "support/TestEnvironment.h"

namespace velra {
namespace {

namespace fs = std::filesystem;

// Drives the single-image, multi-image and PDF writers at a folder that isn't there, checking each
// one's failure result and the text left in a shared error string. The PDF writer's text then goes
// through the notice builder.
TEST(ExportFailureReasonTest, EveryWriteRoadToldWhyAndTheNoticeEndsWithTheSystemsWords) {
    // Nothing here creates either level; a writer that made missing parent folders would break
    // these checks.
    const fs::path missing = velra::testing::testHome() / "gone" / "folder";
    auto render = [] { return Image::filled(20, 10, 0xFF3086FFu); };

    std::string error;
    EXPECT_EQ(writeExportImage(missing / "Demo.png", render, VelraEditorExportImageFormat::png, nullptr, &error),
              VelraExportWriteResult::saveFailed);
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    // Cleared so the previous writer's message can't satisfy the next search.
    error.clear();
    // Returns a count, not a result code: 0 of the 1 image written.
    EXPECT_EQ(writeExportImages(missing, {{render, "Demo – 1.png"}}, VelraEditorExportImageFormat::png, nullptr, &error),
              0);
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    error.clear();
    VelraPDFWriteOptions options;
    options.error = &error;
    EXPECT_EQ(writeGroupedPDF(missing / "Demo.pdf", 1, [&](int) { return render(); }, options),
              VelraPDFExportResult::saveFailed);
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    // Exact match, using the error left by the PDF write: a path or prefix in it would fail here.
    EXPECT_EQ(exportFailureNotice("Velra couldn\u2019t save the PDF.", error),
              "Velra couldn\u2019t save the PDF. No such file or directory.");
    // An empty reason adds no trailing space or second full stop.
    EXPECT_EQ(exportFailureNotice("Velra couldn\u2019t save the PDF.", ""), "Velra couldn\u2019t save the PDF.");
}

}  // namespace
}  // namespace velra
