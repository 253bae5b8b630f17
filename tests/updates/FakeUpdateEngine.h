#pragma once
// An update engine the test drives: it records what the controller asks and hands the test the
// driver, whose reports the test then makes itself.

#include <optional>

#include "updates/engine/UpdateEngine.h"

namespace velra::testing {

struct FakeUpdateEngine : updates::UpdateEngine {
    updates::UpdateDriver* driver = nullptr;
    Observable<bool> canCheck{true};
    std::optional<updates::UpdateError> startError;
    int userChecks = 0, informationChecks = 0;

    void setDriver(updates::UpdateDriver* d) override { driver = d; }
    std::optional<updates::UpdateError> start() override { return startError; }
    Observable<bool>& canCheckForUpdates() override { return canCheck; }
    void checkForUpdates() override {
        ++userChecks;
        driver->userCheckStarted();
    }
    void checkForUpdateInformation() override { ++informationChecks; }
};

}  // namespace velra::testing
