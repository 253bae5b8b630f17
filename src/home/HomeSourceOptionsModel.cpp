// The rules of the home's sources and options: names, titles and validation of what is chosen,
// the design size and the size fields, the option defaults and switches, the design size guidance
// and the Figma option's sweep, and the placeholder picture.
#include "home/HomeSourceOptionsModel.h"

#include <cairo.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>

#include "core/Text.h"
#include "core/UserDefaults.h"
#include "ui/ViewAnimation.h"
#include "web/FigmaEmbedURL.h"

namespace velra {

namespace {

// The tooltip's stored flag is found by this exact string; with another one, users who have
// already seen the tooltip would see it again.
constexpr const char* kDidShowFigmaDesignSizeTooltipKey = "velra.didShowFigmaDesignSizeTooltip";
constexpr std::size_t kSizeFieldMaximumDigits = 5;
// Seconds, except the sweep's end value. The hold counts from the start of the sweep, not from its
// end: 1.19 against 1.16 leaves the shimmer on for 0.03 s after the movement stops, so shortening
// it below the duration would cut the sweep off.
constexpr double kGuidanceSweepDelay = 0.43;
constexpr double kGuidanceSweepDuration = 1.16;
constexpr double kGuidanceSweepHold = 1.19;
constexpr double kGuidanceSweepEnd = 1.115;

// Every run of the characters `isRunCharacter` accepts becomes one space; then whitespace runs
// become one space and the ends are trimmed.
template <class Pred>
std::string collapsedRuns(std::string_view input, Pred isRunCharacter) {
    // Works on whole code points, so a multi-byte character is never split. Run characters and
    // whitespace share one flag, so a mix of them gives a single space: with '-' and '_' as run
    // characters, "a - _b" becomes "a b". A run at either end leaves one space, which the final
    // trim removes.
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
    // The limit leaves out the "…", so the result can be one character longer. With a limit of 25,
    // "Quarterly marketing review for the team" stops before "review", which would make 26, and
    // gives "Quarterly marketing…". Later words are not tried, even if a shorter one would fit.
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

// With nothing stored the flag starts as false. The observer is added after the stored value is in
// place, so loading does not write it back; later changes reach the defaults through it.
HomeSourceOptionsModel::HomeSourceOptionsModel()
    : didShowFigmaDesignSizeTooltip(
          UserDefaults::standard().boolValue(kDidShowFigmaDesignSizeTooltipKey).value_or(false)) {
    didShowFigmaDesignSizeTooltip.observe(
        [](const bool& shown) { UserDefaults::standard().setBool(kDidShowFigmaDesignSizeTooltipKey, shown); });
}

std::string HomeSourceOptionsModel::presentationHelpText() const {
    // Linux cannot hide the desktop's panels or dock: both variants say what the desktop does.
    return "Keeps the presentation above other windows and out of the taskbar while presenting. Return to "
           "Velra and press Stop playing, or press Ctrl+Q.";
}

double HomeSourceOptionsModel::sourceSectionHeight() const {
    // The Figma prototype is tested first, so its height wins should a website be chosen as well.
    if (selectedFigmaPrototype.get()) return 309;
    if (selectedURL.get()) return 235;
    return 136;
}

bool HomeSourceOptionsModel::isAnySourceChosen() const {
    return selectedImage.get() || selectedURL.get() || selectedFigmaPrototype.get();
}

// False when no prototype is chosen, whatever the address.
bool HomeSourceOptionsModel::isChosenFigmaURL(const Url& url) const {
    const auto& figma = selectedFigmaPrototype.get();
    return figma && figma->url == url;
}

ImageRef HomeSourceOptionsModel::currentSourcePreviewImage() const {
    // The first source that is set decides, even when its picture is null; the next source is not
    // asked for a replacement.
    if (const auto& image = selectedImage.get()) return image->image;
    if (const auto& url = selectedURL.get()) return url->websitePreviewImage;
    if (const auto& figma = selectedFigmaPrototype.get()) return figma->thumbnailImage;
    return nullptr;
}

bool HomeSourceOptionsModel::canSubmitFigmaPrototypeURL() const {
    // Uses the same check that yields the address, so the button and the submitted link follow one
    // rule.
    return validatedFigmaPrototypeURL(figmaPrototypeURLText.get()).has_value();
}

std::optional<double> HomeSourceOptionsModel::readDecimalNumber(std::string_view input) {
    // Digits of any script count as their number.
    const std::string ascii = text::withASCIIDigits(input);
    // A leading plus is a number too; from_chars only takes the minus.
    std::string_view digits = ascii;
    // Only one sign is allowed. Without the second test "+-5" would lose its plus and then be read
    // as -5.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The parse has to consume the whole text: "12px" stops after "12" and is refused. A number
    // out of double's range comes back as an error and is refused too. Negative numbers and 0 pass
    // here; callers that need a size test for them.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // "inf" and "nan" parse, but no size can be built from them.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::pair<double, double>> HomeSourceOptionsModel::figmaDesignSize() const {
    // Zero and negative values are refused before rounding, and one unreadable field voids the
    // pair. "1440" with "899.6" gives 1440 × 900.
    const auto width = readDecimalNumber(designWidthText.get());
    if (!width || *width <= 0) return std::nullopt;
    const auto height = readDecimalNumber(designHeightText.get());
    if (!height || *height <= 0) return std::nullopt;
    return std::pair{std::round(*width), std::round(*height)};
}

bool HomeSourceOptionsModel::isDesignSizeUsable() const {
    // The design fields matter only to a Figma prototype, so an image or a website passes with
    // both empty. In website mode the height is not looked at, even if it holds something
    // unreadable.
    if (!selectedFigmaPrototype.get()) return true;
    if (figmaPrototypeMode.get() == FigmaPrototypeMode::website) {
        const auto width = readDecimalNumber(designWidthText.get());
        return width && *width > 0;
    }
    return figmaDesignSize().has_value();
}

void HomeSourceOptionsModel::showDesignSizeTooltipOnce() {
    if (didShowFigmaDesignSizeTooltip.get()) return;
    // Setting the flag also stores it through the constructor's observer, so the tooltip stays
    // away in later launches as well.
    didShowFigmaDesignSizeTooltip = true;
    isShowingDesignSizeTooltip = true;
}

// Leaves the chosen sources, the link texts and the running tasks alone. A guidance run still
// under way could write its shimmer values after these defaults, which is why cancelOptionTasks
// cancels it first.
void HomeSourceOptionsModel::resetOptionSettings() {
    figmaPrototypeMode = FigmaPrototypeMode::product;
    designWidthText = std::string();
    designHeightText = std::string();
    windowWidthText = std::string("1440");
    cornerRadiusValue = 12.0;
    isChromeShadowEnabled = true;
    isPresentationModeEnabled = true;
    isPresentationDockVisible = false;
    focusedInput = std::nullopt;
    isDesignSizeShimmerActive = false;
    designSizeShimmerProgress = 0;
    designSizeScrollRequest = 0;
    windowSettingsExpanded = true;
    customisationExpanded = true;
    showDesignSizeOption = true;
    showWindowWidthOption = true;
    showCornerRadiusOption = true;
    showChromeShadowOption = true;
    showPresentationModeOption = true;
    showWindowSettings = true;
    imagePageOptionsVisible = false;
    isURLWebsitePreviewMounted = false;
    windowDrawerLayoutSettled = true;
    customisationDrawerLayoutSettled = true;
}

std::optional<Url> HomeSourceOptionsModel::normalizedWebsiteURL(std::string_view input) {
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

std::optional<Url> HomeSourceOptionsModel::validatedFigmaPrototypeURL(std::string_view input) {
    auto url = Url::parse(text::trimmed(input));
    if (!url || url->scheme() != "https" || url->host().empty() || !isOnFigmaWebDomain(*url)) return std::nullopt;
    // The path is lowercased for the comparison only; the returned address keeps its case.
    // "/Proto/abc" passes, while "/design/abc" and a bare "/proto" do not.
    if (!text::startsWith(text::lowercased(url->path()), "/proto/")) return std::nullopt;
    return url;
}

std::string HomeSourceOptionsModel::sizeFieldDigits(std::string_view text) {
    // Per grapheme, so a digit with a combining mark goes as a whole rather than
    // leaving the mark.
    std::string kept;
    std::size_t count = 0;
    for (const auto& grapheme : text::graphemes(text)) {
        const auto scalars = text::toUtf32(grapheme);
        // A grapheme of several code points is dropped whole and does not use up one of the five
        // places. Signs, points and letters go too: "12.5" becomes "125", and "12a34567" becomes
        // "12345".
        if (scalars.size() != 1) continue;
        const auto type = u_charType(static_cast<UChar32>(scalars.front()));
        if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER) continue;
        if (count == kSizeFieldMaximumDigits) break;
        kept += grapheme;
        ++count;
    }
    return kept;
}

void HomeSourceOptionsModel::sizeFieldDigitsFilter(Observable<std::string>& field) {
    auto filtered = sizeFieldDigits(field.get());
    // Writing only on a difference lets this run from the field's own observer: the write triggers
    // one more pass, which finds nothing left to remove and stops.
    if (filtered != field.get()) field = std::move(filtered);
}

std::string HomeSourceOptionsModel::websiteDisplayString(const Url& url) {
    const std::string path = url.path();
    if (*kDemoWebsiteHost && url.scheme() == "https" && text::lowercased(url.host()) == kDemoWebsiteHost &&
        (path.empty() || path == "/") && !url.query() && !url.fragment())
        return kMakerWebDomain;
    std::string base = url.host().empty() ? url.string() : url.host();
    // A host of nothing but "www." keeps it: the field never shows an accepted address as nothing.
    if (text::startsWithIgnoringCase(base, "www.") && base.size() > 4) base.erase(0, 4);
    return base + (path == "/" ? std::string() : path);
}

std::string HomeSourceOptionsModel::figmaPrototypeDisplayName(const Url& url) {
    static constexpr const char* fallback = "Figma prototype";
    std::string name;
    // Walks from the end of the path to the last part that is not "proto".
    // "/proto/AbC123/My-Design_v2" gives "My-Design_v2", shown as "My Design v2"; a path of only
    // "/proto/" falls back to the fixed name.
    const auto components = text::split(url.path(), '/', true);
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        if (text::lowercased(*it) == "proto") continue;
        name = *it;
        break;
    }
    if (name.empty() || !text::isValidUtf8(name)) return fallback;
    name = collapsedRuns(name, [](char32_t c) { return c == U'-' || c == U'_'; });
    // A name made only of separators, such as "---", is empty after collapsing and takes the
    // fallback as well.
    return name.empty() ? fallback : name;
}

std::string HomeSourceOptionsModel::imageDisplayName(const std::filesystem::path& file) {
    // The stem drops the last extension, so "my_holiday--photo.png" becomes "my holiday photo". Up
    // to 34 characters stay whole; from 35 on the name is cut to at most 31 plus the "…".
    std::string name = collapsedRuns(file.stem().string(), [](char32_t c) { return c == U'-' || c == U'_'; });
    if (text::graphemeCount(name) > 34) name = shortenedByWords(name, 31);
    return name.empty() ? "Untitled image" : name;
}

std::string HomeSourceOptionsModel::recentSessionTitle(std::string_view input) {
    // No extra run characters here: only whitespace is collapsed, and hyphens and underscores in a
    // title stay. Titles over 28 characters shrink to at most 25 plus the "…".
    std::string title = collapsedRuns(input, [](char32_t) { return false; });
    if (text::graphemeCount(title) > 28) title = shortenedByWords(title, 25);
    return title.empty() ? "Untitled session" : title;
}

ImageRef HomeSourceOptionsModel::sourcePlaceholderImage() {
    constexpr int width = 1200, height = 630;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // −28° across the whole rectangle, from the dark end to the blue one.
    const double angle = -28 * M_PI / 180;
    // Cairo's y axis points down, so the sine is negated. This makes dx about 0.88 and dy about
    // 0.47, and the gradient runs from upper left to lower right.
    const double dx = std::cos(angle), dy = -std::sin(angle);
    // Half the rectangle's extent along the gradient's direction, about 678 here. With it the top
    // left corner falls exactly on stop 0 and the bottom right one on stop 1, leaving no flat band
    // at either end.
    const double half = (std::abs(dx) * width + std::abs(dy) * height) / 2;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(width / 2.0 - dx * half, height / 2.0 - dy * half,
                                                            width / 2.0 + dx * half, height / 2.0 + dy * half);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.08, 0.10, 0.16);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.17, 0.23, 0.43);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    // Cairo may still hold drawing back; the flush is needed before the pixels are read directly.
    // They belong to the surface, so the copy is made before the surface is destroyed.
    cairo_surface_flush(surface);
    ImageRef image =
        Image::copyFrom(width, height, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    cairo_surface_destroy(surface);
    return image;
}

// ---- Staged option changes ----

void HomeSourceOptionsModel::showDesignSizeGuidance() {
    // Ends an earlier run first, so two sweeps never drive the same values. The scroll request is
    // a counter: raising it makes a repeated request a new value, where setting a flag to true
    // again would change nothing.
    designSizeGuidanceTask.cancel();
    focusedInput = std::nullopt;
    withoutViewAnimation([&] {
        isDesignSizeShimmerActive = false;
        designSizeShimmerProgress = 0;
        designSizeScrollRequest = designSizeScrollRequest.get() + 1;
    });
    designSizeGuidanceTask = runDesignSizeGuidance();
}

Task HomeSourceOptionsModel::runDesignSizeGuidance() {
    // The token is taken before the first wait, while the model surely exists. After each wait it
    // is tested first, because once the model is gone no member may be touched.
    const auto alive = lifetime_.token();
    co_await sleepFor(kGuidanceSweepDelay);
    if (!alive || Task::currentIsCancelled()) co_return;
    withoutViewAnimation([&] {
        isDesignSizeShimmerActive = true;
        designSizeShimmerProgress = 0;
    });
    // Gives up one turn so that the shimmer can appear at 0; otherwise the jump to 0 and the
    // animated change would fall in the same turn.
    co_await sleepFor(0);
    if (!alive || Task::currentIsCancelled()) co_return;
    withViewAnimation(Animation::timingCurve(kSharedEasing, kGuidanceSweepDuration),
                      [&] { designSizeShimmerProgress = kGuidanceSweepEnd; });
    co_await sleepFor(kGuidanceSweepHold);
    if (!alive || Task::currentIsCancelled()) co_return;
    withoutViewAnimation([&] { isDesignSizeShimmerActive = false; });
    // Clears the slot only if it still holds this run, so a newer guidance task stored there is
    // not dropped.
    if (designSizeGuidanceTask.holdsCurrent()) designSizeGuidanceTask = Task();
}

void HomeSourceOptionsModel::toggleOption(Observable<bool>& flag) {
    focusedInput = std::nullopt;
    withViewAnimation(controlSpring, [&] {
        flag = !flag.get();
        // The switch is recognised by its address, so a copy of the observable would not match.
        // Hiding the Dock shares the switch's spring; turning the mode on again does not bring the
        // Dock back.
        if (&flag == &isPresentationModeEnabled && !isPresentationModeEnabled.get()) isPresentationDockVisible = false;
    });
}

void HomeSourceOptionsModel::toggleOptionHelp(Observable<bool>& flag) {
    focusedInput = std::nullopt;
    // Unlike toggleOption, the flag flips without animation.
    withoutViewAnimation([&] { flag = !flag.get(); });
}

void HomeSourceOptionsModel::selectFigmaPrototypeMode(FigmaPrototypeMode mode) {
    focusedInput = std::nullopt;
    withViewAnimation(Animation::easeInOut(0.32), [&] { figmaPrototypeMode = mode; });
}

// ---- Figma option hint ----

void HomeSourceOptionsModel::startFigmaOptionShimmer() {
    // The previous sweep is stopped before the progress jumps back to 0, or it could switch the
    // new outline off early.
    figmaOptionShimmerTask.cancel();
    withoutViewAnimation([&] {
        isFigmaOptionShimmerActive = true;
        figmaOptionShimmerProgress = 0;
    });
    figmaOptionShimmerTask = runFigmaOptionShimmer();
}

Task HomeSourceOptionsModel::runFigmaOptionShimmer() {
    // Starts on a later turn: the outline is drawn at 0 before the sweep moves.
    if (Task::currentIsCancelled()) co_return;
    withViewAnimation(Animation::timingCurve(kSharedEasing, 1.16), [&] { figmaOptionShimmerProgress = 1.115; });
    co_await sleepFor(1.19);
    if (Task::currentIsCancelled()) co_return;
    withoutViewAnimation([&] { isFigmaOptionShimmerActive = false; });
    // The progress stays at its end until the next hint sets it back to 0.
    figmaOptionShimmerTask = Task();
}

void HomeSourceOptionsModel::cancelOptionTasks() {
    // The tasks are cancelled before the values are reset, so none of them resumes over the
    // defaults. The reset runs without animation, so the page does not visibly move back.
    windowOptionClosureTask.cancel();
    customisationClosureTask.cancel();
    designSizeGuidanceTask.cancel();
    isShowingPresentationHelp = false;
    isShowingDesignSizeTooltip = false;
    isSettingsWindowResizing = false;
    withoutViewAnimation([&] { resetOptionSettings(); });
}

}  // namespace velra
