#pragma once
// The profile page's update row as a model: its title, the button's two resting forms (a titled
// capsule and a 38-point circle with a spinner or the download indicator) and the moves between
// them, the scroll to the row with its highlight sweep, and the home's "Update unavailable" alert.
// The home composes it (home.updates()) and tells it whether the profile page is open.

#include <functional>
#include <string>

#include "core/Observable.h"
#include "core/Task.h"

namespace velra {

class VelraUpdater;

class UpdateRowModel {
public:
    // `isProfilePageShown`: the highlight sweeps only while the page is still open after its wait.
    UpdateRowModel(VelraUpdater& updater, std::function<bool()> isProfilePageShown);
    UpdateRowModel(const UpdateRowModel&) = delete;
    UpdateRowModel& operator=(const UpdateRowModel&) = delete;

    VelraUpdater& updater;

    // Every change centres the row and sweeps its highlight (the row's widget runs it).
    Observable<int> profileUpdateScrollRequest{0};
    Observable<double> updateRowShimmerProgress{0};
    Observable<bool> isUpdateRowShimmerActive{false};
    Task updateRowHighlightTask;
    Task updateButtonTransitionTask;
    Observable<bool> updateButtonIsCompact{false};
    Observable<bool> updateButtonShowsTitle{true};
    Observable<bool> updateButtonShowsSpinner{false};
    Observable<bool> updateButtonShowsDownloadProgress{false};
    Observable<std::string> displayedUpdateButtonTitle{std::string("Check")};

    std::string softwareUpdatesRowTitle() const;
    bool isUpdateDownloading() const;
    // When the row appears: the button's form for the current phase, without animation.
    void syncUpdateButtonState();
    // On every phase change while the row is shown.
    void restartUpdateButtonTransition();
    // On every change of profileUpdateScrollRequest: centres the row and sweeps its highlight.
    void scrollToUpdatesRow();
    // Centres the update row in the profile page's list over 0.58 s; set by the page's widget.
    std::function<void()> scrollProfileToUpdatesRow;
    // Stops the button's move, leaving it in the form it has.
    void cancelUpdateButtonTransition();
    void cancelUpdateRowHighlight();

    // The "Update unavailable" alert: shown while updater.isShowingError; its message.
    static constexpr const char* updateUnavailableTitle = "Update unavailable";
    static constexpr const char* updateUnavailableDefaultMessage =
        "Velra could not check for updates. Please try again later.";
    std::string updateUnavailableMessage() const;
    void dismissUpdateUnavailableAlert();

private:
    Task runUpdateButtonTransition();
    Task runUpdateRowHighlight();

    std::function<bool()> isProfilePageShown_;
    Lifetime lifetime_;
};

}  // namespace velra
