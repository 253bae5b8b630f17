#pragma once
// Records what the recents ask of the tray's list scroll, in order.
#include <algorithm>
#include <vector>

#include "recents/RecentsModel.h"

namespace velra::testing {

struct ScrollRequests {
    using Scroll = RecentsModel::AllRecentsScroll;
    explicit ScrollRequests(RecentsModel& recents)
        : connection(recents.allRecentsScrollRequested.connect([this](Scroll s) { requests.push_back(s); })) {}
    ~ScrollRequests() { connection.disconnect(); }
    int count(Scroll s) const { return int(std::count(requests.begin(), requests.end(), s)); }

    std::vector<Scroll> requests;
    sigc::connection connection;
};

}  // namespace velra::testing
