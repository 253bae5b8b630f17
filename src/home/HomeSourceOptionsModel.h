#pragma once
// The home's sources and options: the link fields' texts and focus, the chosen image, website or
// Figma prototype, and the option page's switches, sizes, help popovers and drawers. The home
// composes it as FreeHomeView::options(). The page hand-offs that move these values with the rest
// of the home stay there; the rules, the switches and the option page's own sweeps live here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "core/Url.h"
#include "ui/Animation.h"

namespace velra {

// The chosen sources. Their pictures start as a placeholder and the loaders replace them.
struct SelectedImage {
    ImageRef image;
    std::string displayName;
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::filesystem::path sourceURL;
};
struct SelectedURL {
    Url url;
    std::string displayURL;
    ImageRef socialImage;
    ImageRef websitePreviewImage;
    bool hasFetchedSocialImage = false;
    int socialImageRevision = 0;
};
struct SelectedFigmaPrototype {
    Url url;
    std::string displayName;
    ImageRef thumbnailImage;
    bool hasFetchedThumbnail = false;
    int thumbnailRevision = 0;
};

// The focusable text fields, in focus order.
enum class HomeInputField { websiteURL, figmaURL, designWidth, designHeight, windowWidth };
// Product needs a design width and height; website a design width only.
enum class FigmaPrototypeMode { product, website };

class HomeSourceOptionsModel {
public:
    HomeSourceOptionsModel();
    HomeSourceOptionsModel(const HomeSourceOptionsModel&) = delete;
    HomeSourceOptionsModel& operator=(const HomeSourceOptionsModel&) = delete;

    // ---- Sources and inputs ----

    Observable<std::string> websiteURLText;
    Observable<std::string> figmaPrototypeURLText;
    Observable<std::optional<HomeInputField>> focusedInput;
    Observable<bool> isShowingBlockedSiteAlert{false};
    Observable<bool> isShowingFileHelp{false};
    Observable<bool> hasInitiatedSourceOption{false};
    Observable<std::optional<SelectedImage>> selectedImage;
    Observable<std::optional<SelectedURL>> selectedURL;
    Observable<std::optional<SelectedFigmaPrototype>> selectedFigmaPrototype;
    Observable<bool> isFigmaPrototypePreviewLoaded{false};
    Observable<double> figmaPrototypeLoadProgress{0};
    // Its y is the strip top inset the corner preview reports.
    Observable<Point> figmaPrototypeStageOrigin;
    // The prototype's visible corner, refreshed around a presentation; null: none.
    Observable<ImageRef> figmaCornerReturnFrame;
    Observable<bool> isURLWebsitePreviewMounted{false};
    // Whether an image file is being decoded for the home's importImage.
    Observable<bool> isImportingImage{false};
    // The Figma option's outline sweep: 0 at the start, 1.115 at the end.
    Observable<bool> isFigmaOptionShimmerActive{false};
    Task figmaOptionShimmerTask;
    Observable<double> figmaOptionShimmerProgress{0};

    // ---- Option page ----

    Observable<bool> isShowingImageSelection{false};
    Observable<int> imageScrollResetRequest{0};
    Observable<bool> showImageCard{false};
    Observable<bool> imagePageOptionsVisible{false};
    Observable<bool> isImagePageTransitioning{false};
    Task imagePageTransitionTask;
    Observable<bool> showWindowSettings{false};
    Observable<bool> windowSettingsExpanded{true};
    Observable<bool> showDesignSizeOption{true};
    Observable<bool> showWindowWidthOption{true};
    Observable<bool> showCornerRadiusOption{true};
    Observable<bool> showChromeShadowOption{true};
    Observable<FigmaPrototypeMode> figmaPrototypeMode{FigmaPrototypeMode::product};
    Observable<std::string> designWidthText;
    Observable<std::string> designHeightText;
    Observable<std::string> windowWidthText{std::string("1440")};
    Observable<double> cornerRadiusValue{12.0};
    Observable<bool> isChromeShadowEnabled{true};
    Observable<bool> customisationExpanded{true};
    Observable<bool> showPresentationModeOption{true};
    Observable<bool> isPresentationModeEnabled{true};
    Observable<bool> isPresentationDockVisible{false};
    // The cursor option; a new source keeps it.
    Observable<bool> isShowCursorEnabled{false};
    Observable<bool> isShowingPresentationHelp{false};
    Observable<bool> isShowingCursorHelp{false};
    Observable<int> designSizeScrollRequest{0};
    Observable<bool> isDesignSizeShimmerActive{false};
    Observable<double> designSizeShimmerProgress{0};
    Task designSizeGuidanceTask;
    Observable<bool> isShowingDesignSizeTooltip{false};
    // Stored under "velra.didShowFigmaDesignSizeTooltip"; every change is written back.
    Observable<bool> didShowFigmaDesignSizeTooltip;
    Task windowOptionClosureTask;
    Task customisationClosureTask;
    Observable<bool> windowDrawerLayoutSettled{true};
    Observable<bool> customisationDrawerLayoutSettled{true};
    Observable<bool> isSettingsWindowResizing{false};

    // ---- Texts ----

    static constexpr const char* blockedSiteTitle = "Site unavailable";
    static constexpr const char* blockedSiteMessage = "Velra does not open adult websites.";
    static constexpr const char* imageOpenFailureMessage = "Velra couldn\u2019t open that image.";
    static constexpr const char* cursorHelpText =
        "Controls whether the pointer appears in screenshots captured during this presentation. It is hidden by "
        "default.";
    static constexpr const char* designSizeTooltipText =
        "Enter the exact width and height of the frame used in this Figma prototype.";
    // The Presentation Mode help; it names the Dock while the Dock is not kept.
    std::string presentationHelpText() const;

    // ---- Rules ----

    // The "Site unavailable" alert is shown while isShowingBlockedSiteAlert.
    void dismissBlockedSiteAlert() { isShowingBlockedSiteAlert = false; }
    bool isAnySourceChosen() const;
    bool isChosenFigmaURL(const Url& url) const;
    // The chosen image, else the website's preview, else the prototype's thumbnail.
    ImageRef currentSourcePreviewImage() const;
    // The card's height counted for the page: 309 with a Figma prototype, else 235 with a website,
    // else 136.
    double sourceSectionHeight() const;
    // The Find button takes clicks (full opacity) only for a valid link.
    bool canSubmitFigmaPrototypeURL() const;
    // Both design fields as numbers above 0, rounded; none otherwise.
    std::optional<std::pair<double, double>> figmaDesignSize() const;
    bool isDesignSizeUsable() const;
    // The first click on the product-mode row opens the tooltip, once for good.
    void showDesignSizeTooltipOnce();
    // The option defaults every new source starts with (the cursor option stays).
    void resetOptionSettings();

    // ---- Staged option changes ----

    // The spring of the home's switches and buttons.
    const Animation controlSpring = Animation::spring(0.72, 1.0, 0);
    // A switch of the option rows (Presentation Mode off also lets the Dock go).
    void toggleOption(Observable<bool>& flag);
    // A help button: opens or closes its popover.
    void toggleOptionHelp(Observable<bool>& flag);
    void selectFigmaPrototypeMode(FigmaPrototypeMode mode);
    // Scrolls to the design size and sweeps its cells once (Start with an unusable design size).
    void showDesignSizeGuidance();
    // The Figma option's outline sweeps once (a Figma link was submitted in the website field).
    void startFigmaOptionShimmer();
    // The option page's chains stop, its popovers close and its values go back to their defaults.
    void cancelOptionTasks();

    // Trimmed, "https://" put in front unless it has an http(s) scheme; an http(s) URL with a host.
    static std::optional<Url> normalizedWebsiteURL(std::string_view text);
    // An https link on Figma's domain whose path begins "/proto/"; no scheme is added.
    static std::optional<Url> validatedFigmaPrototypeURL(std::string_view text);
    // The size fields keep the first five numeric characters (of any script) of what is typed or
    // pasted; `sizeFieldDigitsFilter` writes the result back when it differs.
    static std::string sizeFieldDigits(std::string_view text);
    static void sizeFieldDigitsFilter(Observable<std::string>& field);
    // The whole text as a finite decimal number ("1440", "12.5", "1e3"); none for anything else.
    static std::optional<double> readDecimalNumber(std::string_view text);
    static std::string websiteDisplayString(const Url& url);
    static std::string figmaPrototypeDisplayName(const Url& url);
    static std::string imageDisplayName(const std::filesystem::path& file);
    static std::string recentSessionTitle(std::string_view text);
    // 1200 × 630, the dark blue gradient a source shows until its picture arrives.
    static ImageRef sourcePlaceholderImage();

private:
    Task runDesignSizeGuidance();
    Task runFigmaOptionShimmer();
    Lifetime lifetime_;
};

}  // namespace velra
