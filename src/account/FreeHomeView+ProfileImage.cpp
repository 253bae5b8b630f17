// The profile image: chosen in the desktop's file chooser, checked and written off the main thread,
// then published to both badges and remembered for the account.

#include "home/FreeHomeView.h"

#include "account/AccountRecords.h"
#include "account/OnboardingSequence.h"
#include "account/ProfileImageImport.h"
#include "core/BackgroundWork.h"
#include "core/Files.h"
#include "core/Url.h"

namespace velra {

// The chooser may answer after the view is gone, so the lifetime token is tested before the view
// is touched. An answer without a file changes nothing.
void FreeHomeView::chooseProfileImage() {
    if (!profileImageCalls.chooseFile) return;
    profileImageCalls.chooseFile([this, alive = lifetime_.token()](std::optional<std::filesystem::path> file) {
        if (alive && file) importProfileImage(*file);
    });
}

void FreeHomeView::importProfileImage(const std::filesystem::path& file) {
    // Only the result of the latest import counts. If image A (1) is followed by image B (2)
    // before A is done, A's result is dropped, alerts included, and B's alone ends the importing
    // state.
    const std::uint64_t generation = ++profileImportGeneration_;
    const std::filesystem::path folder =
        profileImageCalls.profileFolder ? profileImageCalls.profileFolder() : files::appDataDir() / "Profile";
    isImportingProfileImage = true;
    // The worker gets copies of both paths and nothing of the view, so it can outlast it.
    runOnOwnThread([file, folder] { return importProfileImageFile(file, folder, kMaxProfileImageSide); },
                   [this, alive = lifetime_.token(), generation](ProfileImageImportResult result) {
                       // The token comes first: the generation is a member and may be read only
                       // while the view lives.
                       if (!alive || generation != profileImportGeneration_) return;
                       isImportingProfileImage = false;
                       auto alert = [this](ProfileAlert a) {
                           if (profileImageCalls.showAlert) profileImageCalls.showAlert(a);
                       };
                       using Outcome = ProfileImageImportOutcome;
                       switch (result.outcome) {
                           case Outcome::saved:
                               // A saved outcome has to carry the file, since it is dereferenced
                               // here without a test.
                               sequence.profileImageURL = std::optional<std::string>(Url::fromFilePath(result.file->string()).string());
                               saveProfileImageOverride(*result.file);
                               break;
                           case Outcome::notSquare:
                               alert({ProfileAlert::Style::informational, "Choose a square image",
                                      "The profile image must have equal width and height."});
                               break;
                           case Outcome::tooLarge:
                               // The limit is written out in this text, while the check gets
                               // kMaxProfileImageSide: change both together.
                               alert({ProfileAlert::Style::informational, "Choose a smaller image",
                                      "The profile image can be at most 4096 \u00d7 4096 pixels."});
                               break;
                           case Outcome::saveFailed:
                               alert({ProfileAlert::Style::warning, "Profile image could not be saved",
                                      "Please choose the image again."});
                               break;
                           // These two end without an alert; the image shown so far stays.
                           case Outcome::unreadable:
                           case Outcome::encodeFailed: break;
                       }
                   });
}

}  // namespace velra
