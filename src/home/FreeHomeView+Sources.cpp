// The home's sources: the website and Figma link fields (cleaning, paste rule, validation and the
// two submits), the acceptance of a website, a prototype or an image file, the draft of the
// previous source, display names and session titles, and the loaders' pictures arriving later.
#include <cairo.h>

#include <chrono>
#include <cmath>

#include "capture/VelraShotsStorage.h"
#include "core/BackgroundWork.h"
#include "core/Log.h"
#include "core/Text.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "recents/RecentsModel.h"
#include "presentation/PresentationSessionController.h"
#include "web/AdultSiteGuard.h"
#include "web/FigmaCornerPreviewPreloader.h"
#include "web/FigmaEmbedURL.h"
#include "web/FigmaPrototypeThumbnailLoader.h"
#include "web/URLPresentationPreviewLoader.h"

namespace velra {

namespace {

// Takes a link or an image file from the home's fields to an accepted source. Typed text is
// stripped of line breaks and checked; a pasted website submits itself on a later turn, while a
// valid Figma link only starts preloading. Each acceptance ends the previous source's tracking,
// draft and session, stores one new selection, clears the other two, asks for a shots folder and
// begins the page transition. Pictures and folders may arrive afterwards, so URLs and generation
// counters decide whether they still belong to the current source.
std::string withoutLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r') out += c;
    return out;
}

// Added user-perceived characters: two or more at once is a paste.
bool isPaste(const std::string& oldText, const std::string& newText) {
    // Only net growth counts. Going from 3 to 12 characters gives 9, a paste; replacing a text
    // with one of equal length gives 0 and is treated as typing. The counts are made signed before
    // the subtraction so that a deletion, say 5 to 3, gives -2 and not a huge positive number.
    return static_cast<long>(text::graphemeCount(newText)) - static_cast<long>(text::graphemeCount(oldText)) >= 2;
}

}  // namespace

// ---- Link fields ----

void FreeHomeView::observeLinkFieldTexts() {
    websiteTextJudge_.watch(
        options_->websiteURLText,
        [this](const std::string& oldText, const std::string& newText) {
            handleWebsiteURLTextChange(oldText, newText);
        },
        connections_);
    figmaTextJudge_.watch(
        options_->figmaPrototypeURLText,
        [this](const std::string& oldText, const std::string& newText) { handleFigmaURLTextChange(oldText, newText); },
        connections_);
}

void FreeHomeView::handleWebsiteURLTextChange(const std::string& oldText, const std::string& newText) {
    const std::string cleaned = withoutLineBreaks(newText);
    // After writing the cleaned text back this call stops. The write changes the watched text, and
    // the paste check is left to the call which that change brings.
    if (cleaned != newText) {
        options_->websiteURLText = cleaned;
        return;
    }
    if (!isPaste(oldText, cleaned)) return;
    // A paste that is no website stays in the field to be edited, whereas the Figma field empties
    // itself.
    if (!HomeSourceOptionsModel::normalizedWebsiteURL(cleaned)) return;
    const auto alive = lifetime_.token();
    // The submit waits for a later turn and reads the field again, so it uses the text that stands
    // there then, not the text seen here.
    websiteSubmitStep_ = Scheduler::main().schedule(0, [this, alive] {
        if (alive) submitWebsiteURL();
    });
}

void FreeHomeView::submitWebsiteURL() {
    if (options_->isImagePageTransitioning.get() && !options_->isShowingImageSelection.get()) {
        // Return in the field during the way back from the option page: submitted once it ends.
        deferUntilTransitionsEnd([this] { submitWebsiteURL(); });
        return;
    }
    // Past the branch above this holds only while the option page is shown, on its way in or
    // standing. A submit is dropped there, not deferred.
    if (options_->isImagePageTransitioning.get() || options_->isShowingImageSelection.get()) return;
    const auto url = HomeSourceOptionsModel::normalizedWebsiteURL(options_->websiteURLText.get());
    if (!url) return;
    // Checked before the Figma test and before any state of the current source is touched. A
    // blocked link raises the alert and stays in the field, and the earlier selection is kept.
    if (isAdultURL(url->string())) {
        options_->focusedInput = std::nullopt;
        options_->isShowingBlockedSiteAlert = true;
        return;
    }
    // A prototype link is not opened as a website. The shimmer points to the Figma option, and the
    // text is left as it is.
    if (isFigmaPrototypeLink(*url)) {
        options_->focusedInput = std::nullopt;
        options_->startFigmaOptionShimmer();
        return;
    }
    acceptWebsiteURL(*url);
}

void FreeHomeView::clearWebsiteURL() {
    options_->focusedInput = std::nullopt;
    options_->websiteURLText = std::string();
}

void FreeHomeView::handleFigmaURLTextChange(const std::string& oldText, const std::string& newText) {
    const std::string cleaned = withoutLineBreaks(newText);
    // Both tests use the cleaned text, so one letter pasted together with a line break adds 1 and
    // passes as typing. Unlike the website handler, this one goes on after correcting the field,
    // working with its local copy.
    if (isPaste(oldText, cleaned) && !HomeSourceOptionsModel::validatedFigmaPrototypeURL(cleaned)) {
        // The pasted text is thrown away; the emptied text is judged on the next turn as typing.
        options_->figmaPrototypeURLText = std::string();
    } else if (cleaned != newText) {
        options_->figmaPrototypeURLText = cleaned;
    }
    const auto link = HomeSourceOptionsModel::validatedFigmaPrototypeURL(cleaned);
    if (!link) {
        // Lets go of the preload scheduled for an earlier link. Should that step still run,
        // preloadTypedFigmaPrototype finds that its link no longer matches the field and stops.
        figmaPreloadStep_ = StepHandle();
        // The thumbnail loader and the corner preview also serve an accepted prototype. Cancelling
        // them while one is selected would cut off its pictures just because the field was
        // emptied.
        if (!options_->selectedFigmaPrototype.get()) {
            if (sourceCalls.cancelFigmaThumbnail)
                sourceCalls.cancelFigmaThumbnail();
            else if (figmaPreviewLoader)
                figmaPreviewLoader->cancel();
            tearDownCornerPreview();
        }
        return;
    }
    const auto alive = lifetime_.token();
    figmaPreloadStep_ = Scheduler::main().schedule(0, [this, alive, url = *link] {
        if (alive) preloadTypedFigmaPrototype(url);
    });
}

void FreeHomeView::preloadTypedFigmaPrototype(const Url& url) {
    const auto current = HomeSourceOptionsModel::validatedFigmaPrototypeURL(options_->figmaPrototypeURLText.get());
    // The field may have changed since the step was scheduled; only the link that still stands
    // there is preloaded.
    if (!current || !(*current == url)) return;
    // The same pattern recurs in the calls below: a function set in sourceCalls takes precedence,
    // the loader object is the fallback, and with neither the step is left out.
    if (sourceCalls.preloadFigmaThumbnailIfNeeded)
        sourceCalls.preloadFigmaThumbnailIfNeeded(url);
    else if (figmaPreviewLoader)
        figmaPreviewLoader->preloadIfNeeded(url);
    if (sourceCalls.preloadCornerPreview)
        sourceCalls.preloadCornerPreview(url);
    else if (figmaCornerPreviewPreloader)
        figmaCornerPreviewPreloader->preload(url);
}

void FreeHomeView::commitFigmaPrototypeURL() {
    // Text that cannot be submitted is cleared on commit, so no half-typed link stays behind.
    if (options_->canSubmitFigmaPrototypeURL())
        submitFigmaPrototypeURL();
    else
        options_->figmaPrototypeURLText = std::string();
}

void FreeHomeView::submitFigmaPrototypeURL() {
    // Transitioning without a shown page means the way back. The submit then runs again from the
    // top once that ends, and reads whatever link the field holds by then.
    if (options_->isImagePageTransitioning.get() && !options_->isShowingImageSelection.get()) {
        deferUntilTransitionsEnd([this] { submitFigmaPrototypeURL(); });
        return;
    }
    if (options_->isImagePageTransitioning.get() || options_->isShowingImageSelection.get()) return;
    const auto url = HomeSourceOptionsModel::validatedFigmaPrototypeURL(options_->figmaPrototypeURLText.get());
    if (!url) return;
    acceptFigmaPrototypeURL(*url);
}

// ---- Acceptance ----

void FreeHomeView::tearDownCornerPreview() {
    if (webLoaders.tearDownCornerPreview) webLoaders.tearDownCornerPreview();
}

// Used for websites and images. A prototype's acceptance cancels only the URL loader itself,
// because calling this would also stop the thumbnail and corner preview begun while the link was
// typed.
void FreeHomeView::resetSourceLoaders() {
    if (sourceCalls.cancelURLPreview)
        sourceCalls.cancelURLPreview();
    else if (urlPreviewLoader)
        urlPreviewLoader->cancel();
    if (sourceCalls.cancelFigmaThumbnail)
        sourceCalls.cancelFigmaThumbnail();
    else if (figmaPreviewLoader)
        figmaPreviewLoader->cancel();
    tearDownCornerPreview();
}

std::optional<std::filesystem::path> FreeHomeView::createSessionFolder(const std::string& title) {
    // A folder made through this function is returned at once. On the other route the caller gets
    // nothing now, and the folder arrives through adoptMadeOptionFolder.
    if (sourceCalls.createSessionFolder) return sourceCalls.createSessionFolder(title);
    // Marks which source the folder is for. Counting from 0, source A gets 1; choosing B raises
    // the count to 2 in discardDraftRecentSession and to 3 here, so A's folder, arriving late with
    // 1, is not adopted.
    const auto generation = ++sessionFolderGeneration_;
    // Taken before the background job starts, so the folder carries the time of the choice and not
    // of the job's turn.
    const auto madeAt = std::chrono::system_clock::now();
    runInBackground([title, madeAt] { return VelraShotsStorage::shared().createSessionFolder(title, madeAt); },
                    [this, alive = lifetime_.token(), generation](std::optional<std::filesystem::path> folder) {
                        if (alive)
                            adoptMadeOptionFolder(generation, folder);
                        else
                            removeFolderIfEmptyInBackground(folder);
                    });
    return std::nullopt;
}

void FreeHomeView::adoptMadeOptionFolder(std::uint64_t generation, const std::optional<std::filesystem::path>& folder) {
    // No folder was made, so there is nothing to adopt or remove. Below, the generation is
    // compared first, and recents_ is not even asked about a folder of an earlier source.
    if (!folder) return;
    // Made for a source that is gone, or one the recents no longer take: it goes.
    if (generation != sessionFolderGeneration_ || !recents_->adoptMadeOptionShotsFolder(*folder))
        removeFolderIfEmptyInBackground(folder);
}

void FreeHomeView::removeFolderIfEmptyInBackground(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return;
    runInBackground(
        [folder] {
            VelraShotsStorage::shared().removeFolderIfEmpty(folder);
            return true;
        },
        [](bool) {});
}

void FreeHomeView::acceptWebsiteURL(const Url& url) {
    options_->hasInitiatedSourceOption = true;
    scheduleQuestionRetirement();
    presentationSession.stopPresentation(false);
    options_->focusedInput = std::nullopt;
    // Must come before the session is ended below, since tracking is closed with that session's
    // ID.
    if (capture_.trackerCalls.endTracking) capture_.trackerCalls.endTracking(recents_->activeOptionRecentSessionID.get());
    discardDraftRecentSession();
    recents_->endActiveOptionSession();
    options_->cancelOptionTasks();
    // Clearing the other two kinds matters beyond this page: startPresentation looks for an image
    // first, then a website, then a prototype, so a leftover image would be presented in place of
    // this site.
    options_->selectedImage = std::nullopt;
    options_->selectedFigmaPrototype = std::nullopt;
    // Has to precede the load at the end; run after it, this would cancel the new site's own
    // previews.
    resetSourceLoaders();

    std::optional<std::pair<ImageRef, ImageRef>> cached;
    if (sourceCalls.cachedPreview) {
        cached = sourceCalls.cachedPreview(url);
    } else if (urlPreviewLoader) {
        if (auto pair = urlPreviewLoader->cachedPreview(url)) cached = std::pair{pair->socialImage, pair->websiteSnapshot};
    }
    SelectedURL record{url, HomeSourceOptionsModel::websiteDisplayString(url), nullptr, nullptr, false, 0};
    if (cached) {
        record.socialImage = cached->first;
        record.websitePreviewImage = cached->second;
        // Marks the picture as real, so a draft session made from this record is not flagged as
        // showing a placeholder.
        record.hasFetchedSocialImage = true;
    } else {
        // hasFetchedSocialImage stays false here, which lets the first real picture replace the
        // placeholder in the recents as well.
        record.socialImage = record.websitePreviewImage = HomeSourceOptionsModel::sourcePlaceholderImage();
    }
    options_->selectedURL = record;
    recents_->useShotsFolderForActiveOption(createSessionFolder(record.displayURL));

    const auto alive = lifetime_.token();
    // Both callbacks pass on the URL they were loaded for, so a picture for an earlier site can be
    // told apart and dropped.
    auto social = [this, alive](ImageRef image, const Url& forURL) {
        if (alive) applySocialImage(std::move(image), forURL);
    };
    auto snapshot = [this, alive](ImageRef image, const Url& forURL) {
        if (alive) applyWebsiteSnapshot(std::move(image), forURL);
    };
    // The record is stored before this call because the callbacks ignore a picture when no
    // matching record is selected. The load is requested even when a cached pair was found, and
    // newer pictures then replace the cached ones.
    if (sourceCalls.loadURLPreview)
        sourceCalls.loadURLPreview(url, social, snapshot);
    else if (urlPreviewLoader)
        urlPreviewLoader->load(url, std::nullopt, social, snapshot);
    beginOptionPageTransition();
}

void FreeHomeView::acceptFigmaPrototypeURL(const Url& url) {
    options_->hasInitiatedSourceOption = true;
    scheduleQuestionRetirement();
    presentationSession.stopPresentation(false);
    options_->focusedInput = std::nullopt;
    if (capture_.trackerCalls.endTracking) capture_.trackerCalls.endTracking(recents_->activeOptionRecentSessionID.get());
    discardDraftRecentSession();
    recents_->endActiveOptionSession();
    options_->cancelOptionTasks();
    options_->selectedImage = std::nullopt;
    options_->selectedURL = std::nullopt;
    // The thumbnail loader keeps what it may have found while the link was typed.
    if (sourceCalls.cancelURLPreview)
        sourceCalls.cancelURLPreview();
    else if (urlPreviewLoader)
        urlPreviewLoader->cancel();
    if (sourceCalls.preloadCornerPreview)
        sourceCalls.preloadCornerPreview(url);
    else if (figmaCornerPreviewPreloader)
        figmaCornerPreviewPreloader->preload(url);
    // These four values describe the previous prototype's corner preview. Left alone, the new one
    // would start as already loaded, with a foreign origin and return frame.
    options_->isFigmaPrototypePreviewLoaded = false;
    options_->figmaPrototypeLoadProgress = 0;
    options_->figmaPrototypeStageOrigin = Point{};
    options_->figmaCornerReturnFrame = nullptr;

    ImageRef cached = sourceCalls.cachedFigmaThumbnail ? sourceCalls.cachedFigmaThumbnail(url)
                      : figmaPreviewLoader             ? figmaPreviewLoader->cachedThumbnail(url)
                                                       : nullptr;
    // The fetched flag is taken from cached before the placeholder is filled in on the next line.
    // A record without a cached thumbnail thus has a picture but still counts as not fetched.
    SelectedFigmaPrototype record{url, HomeSourceOptionsModel::figmaPrototypeDisplayName(url), cached,
                                  cached != nullptr, 0};
    if (!cached) record.thumbnailImage = HomeSourceOptionsModel::sourcePlaceholderImage();
    options_->selectedFigmaPrototype = record;
    recents_->useShotsFolderForActiveOption(createSessionFolder(record.displayName));

    const auto alive = lifetime_.token();
    auto completion = [this, alive](ImageRef image, const Url& forURL) {
        if (alive) applyFigmaThumbnail(std::move(image), forURL);
    };
    // The loader's own callback delivers just the image, so the fallback adds the url captured
    // here, which applyFigmaThumbnail needs for its comparison.
    if (sourceCalls.loadFigmaThumbnail)
        sourceCalls.loadFigmaThumbnail(url, completion);
    else if (figmaPreviewLoader)
        figmaPreviewLoader->load(url, [completion, url](ImageRef image) { completion(std::move(image), url); });
    beginOptionPageTransition();
}

void FreeHomeView::importImage(const std::filesystem::path& file) {
    // If file A is import 1 and B is chosen while A decodes, B becomes 2. A's result then returns
    // early and leaves isImportingImage set, so the busy state lasts until B arrives.
    const std::uint64_t generation = ++imageImportGeneration_;
    options_->isImportingImage = true;
    auto decode = sourceCalls.decodeImageFile;
    if (!decode)
        decode = [](const std::filesystem::path& path) {
            std::string error;
            ImageRef image = codec::decodeImageFile(path, &error);
            if (!image) Logger::general().info("The chosen file is no image this build can read: " + error);
            return image;
        };
    const auto alive = lifetime_.token();
    // The decoding job holds copies of the decoder and the path and no pointer to the view, so it
    // can outlast the home. State changes only in the completion, after the token is checked.
    runOnOwnThread([decode, file] { return decode(file); },
                   [this, alive, generation, file](ImageRef image) {
                       // A later choice took over; the home may be gone.
                       if (!alive || generation != imageImportGeneration_) return;
                       options_->isImportingImage = false;
                       // A file that cannot be decoded ends in a toast, and acceptImage is not
                       // reached, so the current source, its draft and its loaders stay untouched.
                       if (!image) {
                           showToast(HomeSourceOptionsModel::imageOpenFailureMessage, false, false);
                           return;
                       }
                       acceptImage(file, std::move(image));
                   });
}

void FreeHomeView::acceptImage(const std::filesystem::path& file, ImageRef image) {
    if (!image) return;
    options_->hasInitiatedSourceOption = true;
    scheduleQuestionRetirement();
    presentationSession.stopPresentation(false);
    if (capture_.trackerCalls.endTracking) capture_.trackerCalls.endTracking(recents_->activeOptionRecentSessionID.get());
    discardDraftRecentSession();
    resetSourceLoaders();
    options_->cancelOptionTasks();
    // The size is read here because the image is moved into the record below. abs turns a negative
    // dimension into its length, -800 into 800.
    const int pixelWidth = std::abs(image->pixelWidth());
    const int pixelHeight = std::abs(image->pixelHeight());
    recents_->endActiveOptionSession();
    const std::string displayName = HomeSourceOptionsModel::imageDisplayName(file);
    options_->selectedImage = SelectedImage{std::move(image), displayName, pixelWidth, pixelHeight, file};
    options_->selectedURL = std::nullopt;
    options_->selectedFigmaPrototype = std::nullopt;
    recents_->useShotsFolderForActiveOption(createSessionFolder(displayName));
    beginOptionPageTransition();
}

void FreeHomeView::discardDraftRecentSession() {
    // Discarding the draft yields its folder, which is then handed over for removal if it is
    // empty.
    const auto folder = recents_->discardActiveOptionDraft();
    if (sourceCalls.removeFolderIfEmpty)
        sourceCalls.removeFolderIfEmpty(folder);
    else
        removeFolderIfEmptyInBackground(folder);
    ++sessionFolderGeneration_;  // a folder still being made for it goes when it is made
}

// ---- Pictures arriving later ----

void FreeHomeView::applySocialImage(ImageRef image, const Url& url) {
    // This is a copy; the changes take effect only when it is assigned back to selectedURL.
    auto record = options_->selectedURL.get();
    if (!record || !(record->url == url) || !image || image == record->socialImage) return;
    // Read before the flag is set below. From a placeholder, the first picture gives revision 1
    // and updates the recents; a second gives revision 2 and leaves them alone. With a cached pair
    // the flag starts out true, so the recents are not touched.
    const bool showedPlaceholder = !record->hasFetchedSocialImage;
    record->socialImage = image;
    record->hasFetchedSocialImage = true;
    record->socialImageRevision += 1;
    options_->selectedURL = record;
    if (showedPlaceholder) recents_->replaceActiveSessionPlaceholder(RecentSessionKind::url, image);
}

void FreeHomeView::applyWebsiteSnapshot(ImageRef image, const Url& url) {
    auto record = options_->selectedURL.get();
    // The snapshot has no fetched flag or revision of its own and does not reach the recents; a
    // null or unchanged picture stops here.
    if (!record || !(record->url == url) || !image || image == record->websitePreviewImage) return;
    record->websitePreviewImage = std::move(image);
    options_->selectedURL = record;
}

void FreeHomeView::applyFigmaThumbnail(ImageRef image, const Url& url) {
    auto record = options_->selectedFigmaPrototype.get();
    if (!record || !(record->url == url) || !image || image == record->thumbnailImage) return;
    // Works as in applySocialImage: the old flag decides whether the recents still show a
    // placeholder to be replaced.
    const bool showedPlaceholder = !record->hasFetchedThumbnail;
    record->thumbnailImage = image;
    record->hasFetchedThumbnail = true;
    record->thumbnailRevision += 1;
    options_->selectedFigmaPrototype = record;
    if (showedPlaceholder) recents_->replaceActiveSessionPlaceholder(RecentSessionKind::figma, image);
}

}  // namespace velra
