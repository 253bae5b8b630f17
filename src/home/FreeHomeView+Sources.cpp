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
#include "recents/RecentsModel.h"
#include "presentation/PresentationSessionController.h"
#include "web/AdultSiteGuard.h"
#include "web/FigmaCornerPreviewPreloader.h"
#include "web/FigmaEmbedURL.h"
#include "web/FigmaPrototypeThumbnailLoader.h"
#include "web/URLPresentationPreviewLoader.h"

namespace velra {

namespace {

std::string withoutLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r') out += c;
    return out;
}

// Added user-perceived characters: two or more at once is a paste.
bool isPaste(const std::string& oldText, const std::string& newText) {
    return static_cast<long>(text::graphemeCount(newText)) - static_cast<long>(text::graphemeCount(oldText)) >= 2;
}

// Every run of the characters `isRunCharacter` accepts becomes one space; then whitespace runs
// become one space and the ends are trimmed.
template <class Pred>
std::string collapsedRuns(std::string_view input, Pred isRunCharacter) {
    std::u32string out;
    bool inRun = false;
    for (char32_t c : text::toUtf32(input)) {
        const bool run = isRunCharacter(c) || text::isWhitespace(c);
        if (run) {
            if (!inRun) out += U' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return text::trimmed(text::toUtf8(out));
}

// Whole words while the result stays at most `limit` user-perceived characters; the first `limit`
// characters when not even the first word fits; then "…".
std::string shortenedByWords(const std::string& text, std::size_t limit) {
    std::string result;
    for (const auto& word : text::split(text, ' ', true)) {
        std::string candidate = result.empty() ? word : result + " " + word;
        if (text::graphemeCount(candidate) > limit) break;
        result = std::move(candidate);
    }
    if (result.empty()) result = text::prefixGraphemes(text, limit);
    return result + "\u2026";
}

// The demo site whose front page shows as the maker's own domain. This build has none.
constexpr const char* kDemoWebsiteHost = "";
constexpr const char* kMakerWebDomain = "";

}  // namespace

// ---- Link fields ----

void FreeHomeView::observeLinkFieldTexts() {
    websiteTextBefore_ = websiteURLText.get();
    figmaTextBefore_ = figmaPrototypeURLText.get();
    connections_.push_back(websiteURLText.observe([this](const std::string&) {
        judgeLinkFieldText(websiteURLText, websiteTextBefore_, websiteTextJudgement_,
                           &FreeHomeView::handleWebsiteURLTextChange);
    }));
    connections_.push_back(figmaPrototypeURLText.observe([this](const std::string&) {
        judgeLinkFieldText(figmaPrototypeURLText, figmaTextBefore_, figmaTextJudgement_,
                           &FreeHomeView::handleFigmaURLTextChange);
    }));
}

void FreeHomeView::judgeLinkFieldText(Observable<std::string>& text, std::optional<std::string>& before,
                                      StepHandle& step,
                                      void (FreeHomeView::*handler)(const std::string&, const std::string&)) {
    // The text before this turn's first change is kept; the observer sees only the new value, so
    // the previous one is the text recorded after the last judgement.
    if (step.pending()) return;
    const auto alive = lifetime_.token();
    step = Scheduler::main().schedule(0, [this, alive, &text, &before, handler] {
        if (!alive) return;
        const std::string oldText = before.value_or(std::string());
        const std::string newText = text.get();
        before = newText;
        if (oldText != newText) (this->*handler)(oldText, newText);
    });
}

void FreeHomeView::handleWebsiteURLTextChange(const std::string& oldText, const std::string& newText) {
    const std::string cleaned = withoutLineBreaks(newText);
    if (cleaned != newText) {
        websiteURLText = cleaned;
        return;
    }
    if (!isPaste(oldText, cleaned)) return;
    if (!normalizedWebsiteURL(cleaned)) return;
    const auto alive = lifetime_.token();
    websiteSubmitStep_ = Scheduler::main().schedule(0, [this, alive] {
        if (alive) submitWebsiteURL();
    });
}

std::optional<Url> FreeHomeView::normalizedWebsiteURL(std::string_view input) {
    const std::string trimmed = text::trimmed(input);
    if (trimmed.empty()) return std::nullopt;
    const bool hasScheme =
        text::startsWithIgnoringCase(trimmed, "https://") || text::startsWithIgnoringCase(trimmed, "http://");
    auto url = Url::parse(hasScheme ? trimmed : "https://" + trimmed);
    if (!url) return std::nullopt;
    const std::string scheme = url->scheme();
    if (scheme != "https" && scheme != "http") return std::nullopt;
    if (url->host().empty()) return std::nullopt;
    return url;
}

std::optional<Url> FreeHomeView::validatedFigmaPrototypeURL(std::string_view input) {
    auto url = Url::parse(text::trimmed(input));
    if (!url || url->scheme() != "https" || url->host().empty() || !isOnFigmaWebDomain(*url)) return std::nullopt;
    if (!text::startsWith(text::lowercased(url->path()), "/proto/")) return std::nullopt;
    return url;
}

void FreeHomeView::submitWebsiteURL() {
    if (isImagePageTransitioning.get() && !isShowingImageSelection.get()) {
        // Return in the field during the way back from the option page: submitted once it ends.
        deferUntilTransitionsEnd([this] { submitWebsiteURL(); });
        return;
    }
    if (isImagePageTransitioning.get() || isShowingImageSelection.get()) return;
    const auto url = normalizedWebsiteURL(websiteURLText.get());
    if (!url) return;
    if (isAdultURL(url->string())) {
        focusedInput = std::nullopt;
        isShowingBlockedSiteAlert = true;
        return;
    }
    if (isFigmaPrototypeLink(*url)) {
        focusedInput = std::nullopt;
        startFigmaOptionShimmer();
        return;
    }
    acceptWebsiteURL(*url);
}

void FreeHomeView::clearWebsiteURL() {
    focusedInput = std::nullopt;
    websiteURLText = std::string();
}

void FreeHomeView::handleFigmaURLTextChange(const std::string& oldText, const std::string& newText) {
    const std::string cleaned = withoutLineBreaks(newText);
    if (isPaste(oldText, cleaned) && !validatedFigmaPrototypeURL(cleaned)) {
        // The pasted text is thrown away; the emptied text is judged on the next turn as typing.
        figmaPrototypeURLText = std::string();
    } else if (cleaned != newText) {
        figmaPrototypeURLText = cleaned;
    }
    const auto link = validatedFigmaPrototypeURL(cleaned);
    if (!link) {
        figmaPreloadStep_ = StepHandle();
        if (!selectedFigmaPrototype.get()) {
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
    const auto current = validatedFigmaPrototypeURL(figmaPrototypeURLText.get());
    if (!current || !(*current == url)) return;
    if (sourceCalls.preloadFigmaThumbnailIfNeeded)
        sourceCalls.preloadFigmaThumbnailIfNeeded(url);
    else if (figmaPreviewLoader)
        figmaPreviewLoader->preloadIfNeeded(url);
    if (sourceCalls.preloadCornerPreview)
        sourceCalls.preloadCornerPreview(url);
    else if (figmaCornerPreviewPreloader)
        figmaCornerPreviewPreloader->preload(url);
}

bool FreeHomeView::canSubmitFigmaPrototypeURL() const {
    return validatedFigmaPrototypeURL(figmaPrototypeURLText.get()).has_value();
}

void FreeHomeView::commitFigmaPrototypeURL() {
    if (canSubmitFigmaPrototypeURL())
        submitFigmaPrototypeURL();
    else
        figmaPrototypeURLText = std::string();
}

void FreeHomeView::submitFigmaPrototypeURL() {
    if (isImagePageTransitioning.get() && !isShowingImageSelection.get()) {
        deferUntilTransitionsEnd([this] { submitFigmaPrototypeURL(); });
        return;
    }
    if (isImagePageTransitioning.get() || isShowingImageSelection.get()) return;
    const auto url = validatedFigmaPrototypeURL(figmaPrototypeURLText.get());
    if (!url) return;
    acceptFigmaPrototypeURL(*url);
}

// ---- Acceptance ----

void FreeHomeView::tearDownCornerPreview() {
    if (webLoaders.tearDownCornerPreview) webLoaders.tearDownCornerPreview();
}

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
    if (sourceCalls.createSessionFolder) return sourceCalls.createSessionFolder(title);
    return VelraShotsStorage::shared().createSessionFolder(title, std::chrono::system_clock::now());
}

void FreeHomeView::acceptWebsiteURL(const Url& url) {
    hasInitiatedSourceOption = true;
    scheduleQuestionRetirement();
    presentationSession.stopPresentation(false);
    focusedInput = std::nullopt;
    if (capture_.trackerCalls.endTracking) capture_.trackerCalls.endTracking(recents_->activeOptionRecentSessionID.get());
    discardDraftRecentSession();
    recents_->activeOptionRecentSessionID = std::nullopt;
    cancelOptionTasks();
    selectedImage = std::nullopt;
    selectedFigmaPrototype = std::nullopt;
    resetSourceLoaders();

    std::optional<std::pair<ImageRef, ImageRef>> cached;
    if (sourceCalls.cachedPreview) {
        cached = sourceCalls.cachedPreview(url);
    } else if (urlPreviewLoader) {
        if (auto pair = urlPreviewLoader->cachedPreview(url)) cached = std::pair{pair->socialImage, pair->websiteSnapshot};
    }
    SelectedURL record{url, websiteDisplayString(url), nullptr, nullptr, false, 0};
    if (cached) {
        record.socialImage = cached->first;
        record.websitePreviewImage = cached->second;
        record.hasFetchedSocialImage = true;
    } else {
        record.socialImage = record.websitePreviewImage = sourcePlaceholderImage();
    }
    selectedURL = record;
    recents_->activeOptionShotsFolderURL = createSessionFolder(record.displayURL);

    const auto alive = lifetime_.token();
    auto social = [this, alive](ImageRef image, const Url& forURL) {
        if (alive) applySocialImage(std::move(image), forURL);
    };
    auto snapshot = [this, alive](ImageRef image, const Url& forURL) {
        if (alive) applyWebsiteSnapshot(std::move(image), forURL);
    };
    if (sourceCalls.loadURLPreview)
        sourceCalls.loadURLPreview(url, social, snapshot);
    else if (urlPreviewLoader)
        urlPreviewLoader->load(url, std::nullopt, social, snapshot);
    beginOptionPageTransition();
}

void FreeHomeView::acceptFigmaPrototypeURL(const Url& url) {
    hasInitiatedSourceOption = true;
    scheduleQuestionRetirement();
    presentationSession.stopPresentation(false);
    focusedInput = std::nullopt;
    if (capture_.trackerCalls.endTracking) capture_.trackerCalls.endTracking(recents_->activeOptionRecentSessionID.get());
    discardDraftRecentSession();
    recents_->activeOptionRecentSessionID = std::nullopt;
    cancelOptionTasks();
    selectedImage = std::nullopt;
    selectedURL = std::nullopt;
    // The thumbnail loader keeps what it may have found while the link was typed.
    if (sourceCalls.cancelURLPreview)
        sourceCalls.cancelURLPreview();
    else if (urlPreviewLoader)
        urlPreviewLoader->cancel();
    if (sourceCalls.preloadCornerPreview)
        sourceCalls.preloadCornerPreview(url);
    else if (figmaCornerPreviewPreloader)
        figmaCornerPreviewPreloader->preload(url);
    isFigmaPrototypePreviewLoaded = false;
    figmaPrototypeLoadProgress = 0;
    figmaPrototypeStageOrigin = Point{};
    figmaCornerReturnFrame = nullptr;

    ImageRef cached = sourceCalls.cachedFigmaThumbnail ? sourceCalls.cachedFigmaThumbnail(url)
                      : figmaPreviewLoader             ? figmaPreviewLoader->cachedThumbnail(url)
                                                       : nullptr;
    SelectedFigmaPrototype record{url, figmaPrototypeDisplayName(url), cached, cached != nullptr, 0};
    if (!cached) record.thumbnailImage = sourcePlaceholderImage();
    selectedFigmaPrototype = record;
    recents_->activeOptionShotsFolderURL = createSessionFolder(record.displayName);

    const auto alive = lifetime_.token();
    auto completion = [this, alive](ImageRef image, const Url& forURL) {
        if (alive) applyFigmaThumbnail(std::move(image), forURL);
    };
    if (sourceCalls.loadFigmaThumbnail)
        sourceCalls.loadFigmaThumbnail(url, completion);
    else if (figmaPreviewLoader)
        figmaPreviewLoader->load(url, [completion, url](ImageRef image) { completion(std::move(image), url); });
    beginOptionPageTransition();
}

void FreeHomeView::importImage(const std::filesystem::path& file) {
    const std::uint64_t generation = ++imageImportGeneration_;
    isImportingImage = true;
    auto decode = sourceCalls.decodeImageFile;
    if (!decode)
        decode = [](const std::filesystem::path& path) {
            std::string error;
            ImageRef image = codec::decodeImageFile(path, &error);
            if (!image) Logger::general().info("The chosen file is no image this build can read: " + error);
            return image;
        };
    const auto alive = lifetime_.token();
    runOnOwnThread([decode, file] { return decode(file); },
                   [this, alive, generation, file](ImageRef image) {
                       // A later choice took over; the home may be gone.
                       if (!alive || generation != imageImportGeneration_) return;
                       isImportingImage = false;
                       if (!image) {
                           showToast(imageOpenFailureMessage, false, false);
                           return;
                       }
                       acceptImage(file, std::move(image));
                   });
}

void FreeHomeView::acceptImage(const std::filesystem::path& file, ImageRef image) {
    if (!image) return;
    hasInitiatedSourceOption = true;
    scheduleQuestionRetirement();
    presentationSession.stopPresentation(false);
    if (capture_.trackerCalls.endTracking) capture_.trackerCalls.endTracking(recents_->activeOptionRecentSessionID.get());
    discardDraftRecentSession();
    resetSourceLoaders();
    cancelOptionTasks();
    const int pixelWidth = std::abs(image->pixelWidth());
    const int pixelHeight = std::abs(image->pixelHeight());
    recents_->activeOptionRecentSessionID = std::nullopt;
    const std::string displayName = imageDisplayName(file);
    selectedImage = SelectedImage{std::move(image), displayName, pixelWidth, pixelHeight, file};
    selectedURL = std::nullopt;
    selectedFigmaPrototype = std::nullopt;
    recents_->activeOptionShotsFolderURL = createSessionFolder(displayName);
    beginOptionPageTransition();
}

void FreeHomeView::discardDraftRecentSession() {
    if (const auto& id = recents_->activeOptionRecentSessionID.get()) {
        auto sessions = recents_->recentSessions.get();
        auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == *id; });
        if (it != sessions.end() && it->fullScreenScreenshots.empty()) {
            sessions.erase(it);
            recents_->recentSessions = std::move(sessions);
        }
    }
    if (sourceCalls.removeFolderIfEmpty)
        sourceCalls.removeFolderIfEmpty(recents_->activeOptionShotsFolderURL.get());
    else
        VelraShotsStorage::shared().removeFolderIfEmpty(recents_->activeOptionShotsFolderURL.get());
    recents_->activeOptionShotsFolderURL = std::nullopt;
    recents_->activeDraftRecentSession = std::nullopt;
}

void FreeHomeView::cancelOptionTasks() {
    windowOptionClosureTask.cancel();
    customisationClosureTask.cancel();
    designSizeGuidanceTask.cancel();
    isShowingPresentationHelp = false;
    isShowingDesignSizeTooltip = false;
    isSettingsWindowResizing = false;
    withoutViewAnimation([&] { resetOptionSettings(); });
}

// ---- Names and titles ----

std::string FreeHomeView::websiteDisplayString(const Url& url) {
    const std::string path = url.path();
    if (*kDemoWebsiteHost && url.scheme() == "https" && text::lowercased(url.host()) == kDemoWebsiteHost &&
        (path.empty() || path == "/") && !url.query() && !url.fragment())
        return kMakerWebDomain;
    std::string base = url.host().empty() ? url.string() : url.host();
    // A host of nothing but "www." keeps it: the field never shows an accepted address as nothing.
    if (text::startsWithIgnoringCase(base, "www.") && base.size() > 4) base.erase(0, 4);
    return base + (path == "/" ? std::string() : path);
}

std::string FreeHomeView::figmaPrototypeDisplayName(const Url& url) {
    static constexpr const char* fallback = "Figma prototype";
    std::string name;
    const auto components = text::split(url.path(), '/', true);
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        if (text::lowercased(*it) == "proto") continue;
        name = *it;
        break;
    }
    if (name.empty() || !text::isValidUtf8(name)) return fallback;
    name = collapsedRuns(name, [](char32_t c) { return c == U'-' || c == U'_'; });
    return name.empty() ? fallback : name;
}

std::string FreeHomeView::imageDisplayName(const std::filesystem::path& file) {
    std::string name = collapsedRuns(file.stem().string(), [](char32_t c) { return c == U'-' || c == U'_'; });
    if (text::graphemeCount(name) > 34) name = shortenedByWords(name, 31);
    return name.empty() ? "Untitled image" : name;
}

std::string FreeHomeView::recentSessionTitle(std::string_view input) {
    std::string title = collapsedRuns(input, [](char32_t) { return false; });
    if (text::graphemeCount(title) > 28) title = shortenedByWords(title, 25);
    return title.empty() ? "Untitled session" : title;
}

ImageRef FreeHomeView::sourcePlaceholderImage() {
    constexpr int width = 1200, height = 630;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // −28° across the whole rectangle, from the dark end to the blue one.
    const double angle = -28 * M_PI / 180;
    const double dx = std::cos(angle), dy = -std::sin(angle);
    const double half = (std::abs(dx) * width + std::abs(dy) * height) / 2;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(width / 2.0 - dx * half, height / 2.0 - dy * half,
                                                            width / 2.0 + dx * half, height / 2.0 + dy * half);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.08, 0.10, 0.16);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.17, 0.23, 0.43);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    ImageRef image = Image::copyFrom(width, height, cairo_image_surface_get_data(surface),
                                     cairo_image_surface_get_stride(surface));
    cairo_surface_destroy(surface);
    return image;
}

// ---- Pictures arriving later ----

void FreeHomeView::applySocialImage(ImageRef image, const Url& url) {
    auto record = selectedURL.get();
    if (!record || !(record->url == url) || !image || image == record->socialImage) return;
    const bool showedPlaceholder = !record->hasFetchedSocialImage;
    record->socialImage = image;
    record->hasFetchedSocialImage = true;
    record->socialImageRevision += 1;
    selectedURL = record;
    if (showedPlaceholder) replaceDraftPlaceholder(RecentSessionKind::url, image);
}

void FreeHomeView::applyWebsiteSnapshot(ImageRef image, const Url& url) {
    auto record = selectedURL.get();
    if (!record || !(record->url == url) || !image || image == record->websitePreviewImage) return;
    record->websitePreviewImage = std::move(image);
    selectedURL = record;
}

void FreeHomeView::applyFigmaThumbnail(ImageRef image, const Url& url) {
    auto record = selectedFigmaPrototype.get();
    if (!record || !(record->url == url) || !image || image == record->thumbnailImage) return;
    const bool showedPlaceholder = !record->hasFetchedThumbnail;
    record->thumbnailImage = image;
    record->hasFetchedThumbnail = true;
    record->thumbnailRevision += 1;
    selectedFigmaPrototype = record;
    if (showedPlaceholder) replaceDraftPlaceholder(RecentSessionKind::figma, image);
}

// A draft made while its source showed the placeholder took the placeholder as its preview; the
// source's first real picture replaces it, in the draft and, once it has screenshots, in the list.
void FreeHomeView::replaceDraftPlaceholder(RecentSessionKind kind, const ImageRef& image) {
    const auto& id = recents_->activeOptionRecentSessionID.get();
    if (!id) return;
    if (auto draft = recents_->activeDraftRecentSession.get(); draft && draft->id == *id && draft->kind == kind) {
        draft->previewImage = ImageSource::bitmap(image);
        draft->isPreviewPlaceholder = false;
        recents_->activeDraftRecentSession = std::move(draft);
    }
    auto sessions = recents_->recentSessions.get();
    for (auto& session : sessions) {
        if (session.id != *id || session.kind != kind) continue;
        session.previewImage = ImageSource::bitmap(image);
        session.isPreviewPlaceholder = false;
        recents_->recentSessions = std::move(sessions);
        return;
    }
}

}  // namespace velra
