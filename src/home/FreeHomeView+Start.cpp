// Start and Stop: the option page's wide button turns the chosen source and its options into a
// running presentation (window size from the width text, the source and the presentation screen),
// prepares the draft session that collects its screenshots and begins capture tracking; pressed
// again, it ends the presentation.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "capture/VelraShotsStorage.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "recents/RecentsModel.h"
#include "presentation/FigmaPresentationSurface.h"
#include "presentation/ImagePresentationSurface.h"
#include "presentation/PresentationSessionController.h"
#include "presentation/WebsitePresentationSurface.h"

namespace velra {

namespace {

// Turns the chosen source into a running presentation, or ends the one that runs. A press first
// checks a Figma source's design size, then the permissions, then works out the window's size and
// builds a request. From the request it makes the surface, next the draft session for the recents,
// and then starts the presentation; capture tracking begins only if that took effect. A fresh
// presentation ID links the surface's ready signal to this start.
constexpr const char* startPlayingTitle = "Start playing";
constexpr const char* stopPlayingTitle = "Stop playing";
constexpr double websiteWindowHeightInset = 32;
constexpr double kDefaultWindowWidth = 1440;
constexpr double kScreenlessWebsiteHeight = 720;

// A length aligned down to device pixels, never below 1 point.
double alignedDown(double length, double scale) {
    // Rounds down to whole device pixels: 100.7 at scale 2 is 201.4 pixels, cut to 201, which is
    // 100.5 points. The scale must be above 0; startPresentation passes at least 1.
    const double aligned = std::floor(length * scale) / scale;
    return aligned <= 1 ? 1 : aligned;
}

// The website and Figma cases dereference request.url, so it must be set for them, as
// startPresentation does. Each surface also receives onReady, through which it reports its
// content.
std::shared_ptr<PresentationSurface> makeDefaultSurface(const PresentationSurfaceRequest& request) {
    switch (request.kind) {
        case PresentationLoadingKind::image:
            return std::make_shared<ImagePresentationSurface>(request.image, request.windowSize, request.onReady);
        case PresentationLoadingKind::website:
            return std::make_shared<WebsitePresentationSurface>(request.url->string(), request.onReady);
        case PresentationLoadingKind::figma:
            return std::make_shared<FigmaPresentationSurface>(*request.url, request.designSize, request.windowSize,
                                                              request.onReady);
    }
    return nullptr;
}

double secondsSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- The button ----

std::string FreeHomeView::startButtonTitle() const {
    // Title, icon and fallback symbol all follow the same flag, so they change together.
    return presentationSession.isPresenting.get() ? stopPlayingTitle : startPlayingTitle;
}

std::string FreeHomeView::startButtonIconAsset() const {
    return presentationSession.isPresenting.get() ? "stop-playing-icon" : "start-playing-icon";
}

std::string FreeHomeView::startButtonIconFallbackSymbol() const {
    return presentationSession.isPresenting.get() ? "stop.fill" : "play.fill";
}

void FreeHomeView::startButtonAction() {
    options_->focusedInput = std::nullopt;
    // Holds back only a start whose sole source is a prototype without a usable design size. While
    // presenting, the test is skipped, so the button can stop the presentation whatever the size
    // fields contain.
    if (!presentationSession.isPresenting.get() && !options_->selectedImage.get() && !options_->selectedURL.get() &&
        options_->selectedFigmaPrototype.get() && !options_->isDesignSizeUsable()) {
        options_->showDesignSizeGuidance();
        return;
    }
    startPresentation();
}

// ---- Start ----

void FreeHomeView::startPresentation() {
    if (presentationSession.isPresenting.get()) {
        // Tracking ends through the home's answer to isPresenting turning false.
        presentationSession.stopPresentation(true);
        return;
    }
    // Checked after the stop branch, so a running presentation can be ended even when a permission
    // is missing.
    if (!permissionSetupCompleted.get() || !systemScreenshotTracker.screenRecordingGranted.get() ||
        !systemScreenshotTracker.inputMonitoringGranted.get()) {
        capture_.presentPermissionSetup();
        return;
    }

    // Text that cannot be read as a number falls back to 1440. Zero, negative and tiny values
    // become 1, which keeps the divisions and ratios below meaningful.
    double width =
        HomeSourceOptionsModel::readDecimalNumber(options_->windowWidthText.get()).value_or(kDefaultWindowWidth);
    if (width <= 1) width = 1;
    // Zero and negative radii both become 0, square corners.
    const double cornerRadius = options_->cornerRadiusValue.get() > 0 ? options_->cornerRadiusValue.get() : 0;

    const auto image = options_->selectedImage.get();
    // Image goes before website and website before prototype, so at most one of the three is set
    // even if several selections were present.
    const auto website = image ? std::nullopt : options_->selectedURL.get();
    const auto figma = image || website ? std::nullopt : options_->selectedFigmaPrototype.get();
    if (!image && !website && !figma) return;
    const Uuid presentationID = Uuid::generate();

    const auto screen = presentationSession.environment().preferredPresentationScreen();
    const double scale = screen ? std::max(screen->backingScale, 1.0) : 1.0;
    // A window `width` wide whose height follows `ratio`; the screen's height plays no part.
    auto sizedByRatio = [&](double ratio) {
        // With width 1440 and a 1600 by 900 image the ratio is 0.5625 and the height 810. The
        // lower bound of 0.0001 keeps a zero ratio from giving no height at all. Without a screen
        // the values are used unaligned.
        return screen ? Size{alignedDown(width, scale), alignedDown(width * std::max(ratio, 0.0001), scale)}
                      : Size{width, width * ratio};
    };
    // Here the height comes from the screen and not from the source: a visible height of 875 less
    // 32 gives 843, whatever the width. The lower bound of 1 covers a screen smaller than the
    // inset.
    auto sizedForWebsite = [&] {
        return screen ? Size{alignedDown(width, scale),
                             alignedDown(std::max(screen->visibleFrame.height - websiteWindowHeightInset, 1.0), scale)}
                      : Size{width, kScreenlessWebsiteHeight};
    };

    PresentationSurfaceRequest request;
    RecentSessionKind kind = RecentSessionKind::image;
    std::string title;
    ImageRef preview;
    std::optional<std::filesystem::path> sourceFile;
    if (image) {
        request.kind = PresentationLoadingKind::image;
        request.image = image->image;
        // A width of 0 is replaced by 1 to avoid dividing by zero. The double also matters for the
        // ratio: 900 / 1600 in whole numbers would be 0.
        const double pixelWidth = image->pixelWidth == 0 ? 1 : image->pixelWidth;
        request.windowSize = sizedByRatio(image->pixelHeight / pixelWidth);
        kind = RecentSessionKind::image;
        title = image->displayName;
        preview = image->image;
        sourceFile = image->sourceURL;
    } else if (website) {
        request.kind = PresentationLoadingKind::website;
        request.url = website->url;
        request.windowSize = sizedForWebsite();
        kind = RecentSessionKind::url;
        title = website->displayURL;
        preview = website->socialImage;
    } else {
        request.kind = PresentationLoadingKind::figma;
        request.url = figma->url;
        // In product mode the window takes the design's own proportions: a 400 by 800 design at
        // width 300 gives a height of 600.
        if (options_->figmaPrototypeMode.get() == FigmaPrototypeMode::product) {
            const auto design = options_->figmaDesignSize();
            // This return and the one for the design width below come before a surface or a draft
            // exists, so nothing has to be undone.
            if (!design) return;
            request.designSize = {design->first, design->second};
            request.windowSize = sizedByRatio(design->second / design->first);
        } else {
            const auto designWidth = HomeSourceOptionsModel::readDecimalNumber(options_->designWidthText.get());
            if (!designWidth || *designWidth <= 0) return;
            request.windowSize = sizedForWebsite();
            // In the other mode only the design width is read, and its height follows the window's
            // shape. A width of 1280.4 rounds to 1280; in a 1440 by 843 window the design height
            // is 1280 * 843 / 1440, about 749.3.
            const double roundedWidth = std::round(*designWidth);
            request.designSize = {roundedWidth,
                                  roundedWidth * request.windowSize.height / std::max(request.windowSize.width, 1.0)};
        }
        kind = RecentSessionKind::figma;
        title = figma->displayName;
        preview = figma->thumbnailImage;
    }

    // The surface first: a page starts loading as its surface is made, and the session's folder
    // and the strip's inset need not come before it.
    const auto alive = lifetime_.token();
    // The ID lets the session tell which start a ready signal belongs to, as a surface may report
    // after another presentation has begun.
    request.onReady = [this, alive, presentationID] {
        if (alive) reportPresentationReady(presentationID);
    };
    auto surface = makePresentationSurface ? makePresentationSurface(request) : makeDefaultSurface(request);

    ensurePresentationRecentSession(kind, title, preview, sourceFile);

    if (figma && webLoaders.requestPreviewStripTopInset) {
        // The prototype is copied into the callback, because the selection may have changed by the
        // time the inset arrives.
        webLoaders.requestPreviewStripTopInset(figma->url, true, [this, alive, prototype = *figma](double inset) {
            if (alive) storePresentedFigmaStripInset(prototype, inset);
        });
    }

    presentationSession.startPresentation(
        std::move(surface), presentationID, request.kind, options_->isChromeShadowEnabled.get(),
        options_->isPresentationModeEnabled.get(), options_->isPresentationDockVisible.get(),
        request.kind == PresentationLoadingKind::website, request.windowSize.width, request.windowSize.height,
        cornerRadius);
    // Without a screen no window shows, so no key listener is started for nothing.
    if (presentationSession.isPresenting.get()) capture_.startCaptureTracking();
}

void FreeHomeView::ensurePresentationRecentSession(RecentSessionKind kind, const std::string& title,
                                                   ImageRef previewImage,
                                                   const std::optional<std::filesystem::path>& sourceFileURL) {
    // Starting the same source again reuses its session, whether already listed or still a draft.
    // An ID found in neither place falls through to a new draft.
    if (const auto& id = recents_->activeOptionRecentSessionID.get()) {
        const auto& sessions = recents_->recentSessions.get();
        const bool listed =
            std::any_of(sessions.begin(), sessions.end(), [&](const auto& session) { return session.id == *id; });
        const auto& draft = recents_->activeDraftRecentSession.get();
        if (listed || (draft && draft->id == *id)) {
            isReturningFromPresentation = true;
            return;
        }
    }
    const auto account = activeAccountID();
    // Without an account, or while the loaded recents belong to another one, no draft is made. The
    // caller does not depend on it, so the presentation starts all the same.
    if (!account || recents_->loadedRecentAccountID.get() != account) return;

    const std::string cleanTitle = HomeSourceOptionsModel::recentSessionTitle(title);
    // A folder still being made for the source is not waited for: the first screenshot makes one.
    if (!recents_->activeOptionShotsFolderURL.get() && sourceCalls.createSessionFolder)
        recents_->useShotsFolderForActiveOption(createSessionFolder(cleanTitle));

    RecentPresentationSession draft;
    draft.id = Uuid::generate();
    draft.ownerAccountID = account;
    draft.date = secondsSince1970();
    draft.kind = kind;
    draft.title = cleanTitle;
    draft.previewImage = ImageSource::bitmap(std::move(previewImage));
    // A source still showing its stand-in picture: the real one replaces it when it comes, and only
    // that is written as the session's preview.
    const auto& site = options_->selectedURL.get();
    const auto& prototype = options_->selectedFigmaPrototype.get();
    // True for a missing picture, or when the source of this very kind has not fetched its own
    // yet. A later applySocialImage or applyFigmaThumbnail then replaces it.
    draft.isPreviewPlaceholder = !draft.previewImage ||
                                 (kind == RecentSessionKind::url && site && !site->hasFetchedSocialImage) ||
                                 (kind == RecentSessionKind::figma && prototype && !prototype->hasFetchedThumbnail);
    draft.sourceFileURL = sourceFileURL;
    // May be empty while the folder is still being made in the background; adoptMadeOptionFolder
    // offers it to recents_ once it is there.
    draft.shotsFolderURL = recents_->activeOptionShotsFolderURL.get();
    recents_->beginDraftRecentSession(std::move(draft));
    isReturningFromPresentation = true;
}

void FreeHomeView::reportPresentationReady(const Uuid& presentationID) {
    presentationSession.markContentReady(presentationID);
}

void FreeHomeView::storePresentedFigmaStripInset(const SelectedFigmaPrototype& prototype, double inset) {
    const auto& current = options_->selectedFigmaPrototype.get();
    // An inset for a prototype that has since been replaced is dropped. Otherwise just the
    // vertical origin changes, as in the corner preview's own step.
    if (!current || !(current->url == prototype.url)) return;
    options_->figmaPrototypeStageOrigin = Point{options_->figmaPrototypeStageOrigin.get().x, inset};
}

}  // namespace velra
