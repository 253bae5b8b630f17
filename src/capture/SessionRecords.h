#pragma once
// A presented session and its screenshots as they are kept in memory: Start makes the session,
// capture files its screenshots into it, and the recents list, store and delete it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ImageSource.h"
#include "core/Uuid.h"

namespace velra {

enum class RecentSessionKind { image, figma, url };
std::string_view rawValue(RecentSessionKind kind);  // "Image", "Figma", "URL"
// Exact, case-sensitive match of a raw value; anything else gives none.
std::optional<RecentSessionKind> recentSessionKind(std::string_view raw);

// One full-screen screenshot of a session.
struct SessionScreenshot {
    Uuid id;
    // Its file once written (decoded only when drawn), else the bitmap kept for this run;
    // point size equals the pixel size.
    ImageSource image;
    std::optional<std::filesystem::path> fileURL;  // none when the file could not be written
    double capturedAt = 0;                         // seconds since 1970
};

// One recent session in memory.
struct RecentPresentationSession {
    Uuid id;
    std::optional<std::string> ownerAccountID;
    double date = 0;  // seconds since 1970, when Start made it
    RecentSessionKind kind = RecentSessionKind::image;
    std::string title;
    ImageSource previewImage;
    std::optional<std::filesystem::path> sourceFileURL;
    std::optional<std::filesystem::path> shotsFolderURL;
    std::vector<SessionScreenshot> fullScreenScreenshots;  // in capture order
    // The preview is a stand-in (the source's placeholder picture or the application icon):
    // shown, but never written as the session's preview file.
    bool isPreviewPlaceholder = false;
};

}  // namespace velra
