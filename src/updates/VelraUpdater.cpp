/*
 * Turns the reports of an update engine into observable state for the views and passes the user's
 * choices back to it. The phase steers both sides: it decides what a click does and whether a
 * background check may run. With a found or ready update the engine hands over a reply, which is
 * kept until the user accepts, or dropped on an error or dismissal. Startup, an hourly timer and
 * activation of the application share one throttled background check.
 */
#include "updates/VelraUpdater.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "core/Text.h"
#include "account/ProfileModel.h"
#include "ui/ApplicationActivity.h"
#include "web/ExternalURLOpener.h"

namespace velra {

namespace {

// The pattern is a regular expression, but the replacement is taken literally. If the pattern does
// not compile or the matching fails, the text comes back unchanged.
std::string replaceAll(const char* pattern, const std::string& text, const char* replacement) {
    GRegex* regex = g_regex_new(pattern, G_REGEX_OPTIMIZE, G_REGEX_MATCH_DEFAULT, nullptr);
    if (!regex) return text;
    gchar* out = g_regex_replace_literal(regex, text.c_str(), static_cast<gssize>(text.size()), 0, replacement,
                                         G_REGEX_MATCH_DEFAULT, nullptr);
    g_regex_unref(regex);
    if (!out) return text;
    std::string result = out;
    g_free(out);
    return result;
}

// Searching goes on behind the inserted text, so a replacement is not replaced again: "&amp;amp;"
// becomes "&amp;", not "&". `from` must not be empty, or the loop would find a match forever.
std::string replaceLiteral(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Words split at whitespace (Unicode's), joined by single spaces.
std::string foldWhitespace(const std::string& text) {
    std::string out, word;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        // The values -1 and -2 mark invalid or incomplete UTF-8. Such a byte is stepped over
        // singly and kept as part of the word, so the loop advances on bad input too.
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        const char* next = (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) ? p + 1 : g_utf8_next_char(p);
        if (c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) && g_unichar_isspace(c)) {
            // Runs of whitespace and leading whitespace find an empty word and add nothing.
            if (!word.empty()) {
                if (!out.empty()) out += ' ';
                out += word;
                word.clear();
            }
        } else {
            word.append(p, next);
        }
        p = next;
    }
    // The last word has no whitespace after it to trigger the append above.
    if (!word.empty()) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

}  // namespace

namespace {
// Returned by reference so that both functions below can fill the one slot.
VelraUpdater*& sharedInstance() {
    static VelraUpdater* updater = nullptr;  // lives for the process
    return updater;
}
}  // namespace

// The first call builds the updater, which also starts the engine and schedules the checks.
VelraUpdater& VelraUpdater::shared() {
    if (!sharedInstance())
        sharedInstance() = new VelraUpdater(updates::makeFeedUpdateEngine(updates::UpdateEngineConfiguration::current()));
    return *sharedInstance();
}

// Has an effect only before the first shared(); later the given engine is dropped and the existing
// updater stays.
void VelraUpdater::makeSharedForTesting(std::unique_ptr<updates::UpdateEngine> engine) {
    if (!sharedInstance()) sharedInstance() = new VelraUpdater(std::move(engine));
}

VelraUpdater::VelraUpdater(std::unique_ptr<updates::UpdateEngine> engine, std::function<void(const std::string&)> openURL)
    : engine_(std::move(engine)), openURL_(std::move(openURL)) {
    if (!openURL_) openURL_ = [](const std::string& url) { openURLExternally(url); };
    // The driver is set before start(), so a report made during the start already has a receiver.
    engine_->setDriver(this);
    if (auto error = engine_->start()) {
        phase = Phase::failed;
        errorMessage = error->message();
        isShowingError = true;
    }
    // Takes over the present value, then follows the changes.
    canCheckForUpdates = engine_->canCheckForUpdates().get();
    canCheckObserver_ = engine_->canCheckForUpdates().observe([this](const bool& can) { canCheckForUpdates = can; });

    startupCheck_ = Scheduler::main().schedule(kStartupCheckDelay, [this] { runBackgroundCheck(); });
    scheduleHourlyCheck();
    activationObserver_ = applicationDidBecomeActive().connect([this] {
        // The check is posted, not run inside the activation signal. The token covers an updater
        // destroyed before the posted call gets its turn.
        Scheduler::main().post(0, [this, alive = lifetime_.token()] {
            if (alive) runBackgroundCheck();
        });
    });
}

// The engine is detached from this driver while the members its reports use still exist.
VelraUpdater::~VelraUpdater() {
    activationObserver_.disconnect();
    canCheckObserver_.disconnect();
    engine_->setDriver(nullptr);
}

// Each run schedules the next one before checking, so the early returns in runBackgroundCheck() do
// not end the series.
void VelraUpdater::scheduleHourlyCheck() {
    backgroundCheckTimer_ = Scheduler::main().schedule(kBackgroundCheckInterval, [this] {
        scheduleHourlyCheck();
        runBackgroundCheck();
    });
}

// Skips the check if one is already under way or an update is being handled, so a background check
// cannot disturb a download or a waiting choice.
void VelraUpdater::runBackgroundCheck() {
    if (!canCheckForUpdates.get() || isInformationCheck_) return;
    const Phase p = phase.get();
    if (p != Phase::idle && p != Phase::upToDate && p != Phase::failed) return;
    // The monotonic clock: a wall clock set back cannot stop the checks.
    const double now = Scheduler::main().now();
    // The first check has no earlier time and passes; a later one needs the full throttle
    // interval.
    if (lastBackgroundCheck_ && !(now - *lastBackgroundCheck_ >= kBackgroundCheckThrottle)) return;
    // Noted before the result is known, so a failed check counts towards the throttle too.
    lastBackgroundCheck_ = now;
    // Set before the call because updaterError() uses this flag to tell a silent check from the
    // user's, and a report may come during the call.
    isInformationCheck_ = true;
    engine_->checkForUpdateInformation();
}

// With an update in hand the click reopens its sheet; while checking or installing it does
// nothing. The phase is not changed here but in userCheckStarted(), when the engine reports the
// check.
void VelraUpdater::checkForUpdates() {
    switch (phase.get()) {
    case Phase::checking:
    case Phase::installing: return;
    case Phase::available:
    case Phase::downloading:
    case Phase::extracting:
    case Phase::ready: isShowingUpdateSheet = true; return;
    case Phase::idle:
    case Phase::upToDate:
    case Phase::failed:
        if (canCheckForUpdates.get()) engine_->checkForUpdates();
        return;
    }
}

void VelraUpdater::downloadUpdate() {
    if (phase.get() != Phase::available || !updateChoice_) return;
    // An update of this kind opens its page, keeping the reply and the phase, so the user can do
    // it again.
    if (isInformationOnly.get()) {
        if (informationURL.get()) openURL_(*informationURL.get());
        return;
    }
    // The reply leaves the member before it is called, so it is answered once. The phase and
    // counters are also set first, since the engine may report back during the call and the resets
    // would overwrite its figures.
    auto reply = std::move(updateChoice_);
    updateChoice_ = nullptr;
    expectedBytes_ = 0;
    receivedBytes_ = 0;
    downloadProgress = std::nullopt;
    phase = Phase::downloading;
    reply(updates::UpdateChoice::install);
}

// Follows the same order as downloadUpdate(): take the reply, set the phase, then answer. A second
// click no longer finds Phase::ready.
void VelraUpdater::installAndRelaunch() {
    if (phase.get() != Phase::ready || !installChoice_) return;
    auto reply = std::move(installChoice_);
    installChoice_ = nullptr;
    phase = Phase::installing;
    reply(updates::UpdateChoice::install);
}

std::string VelraUpdater::cleanReleaseNotes(std::string_view description) {
    std::string text(description);
    // Headings go with their text, which must happen before the tags are stripped or their words
    // would stay. "<h2>1.4</h2><p>Faster &amp; calmer</p>" ends as "Faster & calmer".
    text = replaceAll("(?is)<h[1-6]\\b[^>]*>.*?</h[1-6]>", text, " ");
    // A space in place of each tag keeps neighbours apart: "<li>One</li><li>Two</li>" gives "One
    // Two" once folded.
    text = replaceAll("<[^>]+>", text, " ");
    text = replaceLiteral(std::move(text), "&amp;", "&");
    text = replaceLiteral(std::move(text), "&nbsp;", " ");
    text = foldWhitespace(text);
    if (text.empty()) return "Improvements and fixes for Velra.";
    if (text::graphemeCount(text) <= kReleaseNotesLimit) return text;
    // Cuts below the limit, then back to the last space so no word is split, and adds one ellipsis
    // character. Text without a space is cut where it stands.
    std::string kept = text::prefixGraphemes(text, kReleaseNotesLimit - 3);
    if (const auto space = kept.rfind(' '); space != std::string::npos) kept.resize(space);
    return kept + "\u2026";
}

// ---- Engine reports ----

void VelraUpdater::foundValidUpdate(const updates::UpdateItem&) { hasAvailableUpdate = true; }
// Like foundValidUpdate(), changes the flag alone and leaves phase and sheet untouched.
void VelraUpdater::foundNoUpdate() { hasAvailableUpdate = false; }
// Allows the next background check, which is refused while this flag is set.
void VelraUpdater::finishedUpdateCycle() { isInformationCheck_ = false; }

void VelraUpdater::userCheckStarted() {
    phase = Phase::checking;
    errorMessage = std::nullopt;
}

void VelraUpdater::updateFound(const updates::UpdateItem& item, updates::UpdateStage stage, updates::UpdateReply reply) {
    presentFoundUpdate(item, stage, std::move(reply));
}

// The details are filled in before the phase changes, so observers of the phase read the new
// update's values. The stage decides which reply is stored: an update already installing goes
// straight to ready, while one merely downloaded still passes through available.
void VelraUpdater::presentFoundUpdate(const updates::UpdateItem& item, updates::UpdateStage stage,
                                      updates::UpdateReply reply) {
    hasAvailableUpdate = true;
    version = item.displayVersion;
    releaseNotes = cleanReleaseNotes(item.description);
    // The changelog page of our documentation site (the profile's version row opens it too).
    informationURL = ProfileModel::changelogURL();
    isInformationOnly = item.informationOnly;
    wasAlreadyDownloaded = stage == updates::UpdateStage::downloaded;
    if (stage == updates::UpdateStage::installing) {
        installChoice_ = std::move(reply);
        phase = Phase::ready;
    } else {
        updateChoice_ = std::move(reply);
        phase = Phase::available;
    }
}

void VelraUpdater::updateNotFound(updates::Acknowledgement acknowledge) {
    hasAvailableUpdate = false;
    phase = Phase::upToDate;
    acknowledge();
}

void VelraUpdater::updaterError(const updates::UpdateError& error, updates::Acknowledgement acknowledge) {
    if (isInformationCheck_) {
        // A silent background check: nothing is shown.
        isInformationCheck_ = false;
        acknowledge();
        return;
    }
    // The message is in place before the phase and the alert flag announce the failure. Both
    // pending replies are dropped without an answer.
    errorMessage = error.message();
    phase = Phase::failed;
    isShowingError = true;
    isShowingUpdateSheet = false;
    updateChoice_ = nullptr;
    installChoice_ = nullptr;
    acknowledge();
}

void VelraUpdater::downloadStarted() { phase = Phase::downloading; }

// A length of 0 means unknown, shown as no progress value instead of 0.
void VelraUpdater::expectedContentLength(std::uint64_t bytes) {
    expectedBytes_ = bytes;
    receivedBytes_ = 0;
    downloadProgress = bytes == 0 ? std::nullopt : std::optional<double>(0.0);
}

// Bytes are counted even when the length is unknown, but no fraction is formed, which would divide
// by zero. With 200 expected, 50 received give 0.25, and 250 are capped at 1.
void VelraUpdater::receivedData(std::uint64_t bytes) {
    receivedBytes_ += bytes;
    if (expectedBytes_ == 0) return;
    downloadProgress = std::min(static_cast<double>(receivedBytes_) / static_cast<double>(expectedBytes_), 1.0);
}

// The download's last fraction is cleared, so progress is unknown until the first extraction
// report.
void VelraUpdater::extractionStarted() {
    phase = Phase::extracting;
    downloadProgress = std::nullopt;
}

void VelraUpdater::extractionProgress(double fraction) {
    // A non-finite fraction would reach the views' integer percentages: shown as unknown instead.
    downloadProgress = std::isfinite(fraction) ? std::optional<double>(fraction) : std::nullopt;
}

// The reply is stored before the phase changes, so an observer reacting to ready can already call
// installAndRelaunch().
void VelraUpdater::readyToInstall(updates::UpdateReply reply) {
    installChoice_ = std::move(reply);
    phase = Phase::ready;
    downloadProgress = 1.0;
}

void VelraUpdater::installing() { phase = Phase::installing; }

void VelraUpdater::installedAndRelaunched(updates::Acknowledgement acknowledge) {
    phase = Phase::idle;
    acknowledge();
}

void VelraUpdater::cycleDismissed() { resetAfterDismissal(); }

// Closes the sheet and drops unanswered replies. The outcomes upToDate and failed survive the
// dismissal; other phases return to idle, from which a new check can start.
void VelraUpdater::resetAfterDismissal() {
    isShowingUpdateSheet = false;
    updateChoice_ = nullptr;
    installChoice_ = nullptr;
    if (phase.get() != Phase::upToDate && phase.get() != Phase::failed) phase = Phase::idle;
}

void VelraUpdater::bringToAttention() { isShowingUpdateSheet = true; }

}  // namespace velra
