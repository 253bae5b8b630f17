/*
 * Checks what handleIncomingURL prints for a list of URLs and which code it hands to the
 * exchanger. Both tests install a virtual clock as the main scheduler before the call and redirect
 * std::cout during it, so the outcome is read back as text. The second also swaps the global
 * exchanger for its own.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "account/IncomingURL.h"
#include "core/Scheduler.h"

using namespace velra;

namespace {
struct CapturedStdout {
    std::stringstream out;
    // The stream must be declared before this pointer, whose initializer already uses its buffer.
    // Without the restore in the destructor, std::cout would keep writing to a destroyed buffer.
    std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
    ~CapturedStdout() { std::cout.rdbuf(previous); }
};
}  // namespace

TEST(HandleIncomingURL, PrintsTheOutcomeAndNeverClaimsSuccessWithoutAnExchange) {
    struct Case {
        std::vector<std::string> urls;
        std::string printed;
    };
    const Case cases[] = {
        {{}, ""},
        {{"https://example.com/login-callback?code=1"}, ""},
        {{"com.lomex.velra://other?code=1"}, "❌ No auth code found in redirect URL\n"},
        {{"com.lomex.velra://login-callback"}, "❌ No auth code found in redirect URL\n"},
        {{"com.lomex.velra://login-callback?state=1"}, "❌ No auth code found in redirect URL\n"},
        {{"com.lomex.velra://login-callback?code"}, "❌ No auth code found in redirect URL\n"},
        {{"COM.LOMEX.VELRA://login-callback?code=abc"}, "❌ OAuth session exchange failed\n"},
        {{"com.lomex.velra://login-callback?code=abc", "com.lomex.velra://other"}, "❌ OAuth session exchange failed\n"},
        {{"https://x.test/", "com.lomex.velra://login-callback?code=abc"}, ""},  // only the first URL counts
    };
    for (const auto& c : cases) {
        VirtualScheduler clock;
        ScopedMainScheduler scope(clock);
        CapturedStdout captured;
        handleIncomingURL(c.urls);
        // Runs whatever the call left queued on the main scheduler, so a late message is also
        // compared.
        clock.runUntilIdle();
        EXPECT_EQ(captured.out.str(), c.printed) << (c.urls.empty() ? "(none)" : c.urls.front());
    }
}

TEST(HandleIncomingURL, HandsTheFirstCodeToTheExchange) {
    VirtualScheduler clock;
    ScopedMainScheduler scope(clock);
    auto saved = incomingURLCodeExchanger();
    std::string seen;
    incomingURLCodeExchanger() = [&](const std::string& code, std::function<void(bool)> done) {
        seen = code;
        done(true);
    };
    CapturedStdout captured;
    handleIncomingURL({"com.lomex.velra://login-callback?code=a%20b&code=second"});
    // The lambda refers to locals of this test, so the saved exchanger goes back before they end.
    incomingURLCodeExchanger() = saved;
    EXPECT_EQ(seen, "a b");
    EXPECT_EQ(captured.out.str(), "✅ OAuth session exchange succeeded\n");
}
