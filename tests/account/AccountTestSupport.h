#pragma once
// The account tests' loopback backend, a client on it, and waiting for the client's answers.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "account/SupabaseManager.h"
#include "core/Files.h"
#include "core/Scheduler.h"
#include "core/Url.h"
#include "core/UserDefaults.h"
#include "dev-backend/DevBackend.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

// Waits (real time, running due virtual steps) for a callback-style call's answer.
template <class T>
std::optional<AuthResult<T>> waitFor(const std::function<void(SupabaseClient::Completion<T>)>& call,
                                     VirtualScheduler* clock = nullptr) {
    std::optional<AuthResult<T>> result;
    call([&](AuthResult<T> r) { result = std::move(r); });
    pumpUntil([&] { return result.has_value(); }, clock, 15);
    return result;
}

// What a browser does with a sign-in address on the development backend: the callback it ends at.
inline std::optional<std::string> followInBrowser(const std::string& address) {
    std::optional<std::string> callback;
    bool done = false;
    devbackend::followSignIn(address, [&](std::optional<std::string> c) {
        callback = std::move(c);
        done = true;
    });
    pumpUntil([&] { return done; }, nullptr, 15);
    return callback;
}

inline std::optional<std::string> queryValue(const std::string& url, const std::string& name) {
    auto parsed = Url::parse(url);
    if (!parsed) return std::nullopt;
    auto items = parsed->queryItems();
    if (!items) return std::nullopt;
    for (const auto& item : *items)
        if (item.name == name) return item.value;
    return std::nullopt;
}

inline std::string defaultsFileText() {
    UserDefaults::standard().flush();
    auto text = files::readText(files::configHome() / "velra" / "defaults.json");
    return text ? *text : std::string();
}

// Standard output of a scope.
struct CapturedStdout {
    std::stringstream out;
    std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
    ~CapturedStdout() { std::cout.rdbuf(previous); }
    std::string take() {
        std::string text = out.str();
        out.str({});
        return text;
    }
};

// A development backend on loopback and the shared client pointed at it.
struct BackendFixture : ::testing::Test {
    devbackend::DevBackend backend;
    BackendConfiguration configuration = *BackendConfiguration::make(backend.url(), backend.key());

    BackendFixture() {
        SupabaseManager::setSharedClientForTesting(std::make_unique<SupabaseClient>(configuration));
    }
    ~BackendFixture() override { SupabaseManager::resetSharedForTesting(); }

    SupabaseClient& client() { return SupabaseManager::shared().client(); }
};

}  // namespace velra::testing
