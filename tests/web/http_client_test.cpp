// The HTTP client of our own requests, against loopback servers: what it sends, what it answers,
// its time-out, the adult-site redirect guard, and that hostile answers cost little memory.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "RawHttpServer.h"
#include "WebTestSupport.h"
#include "core/Scheduler.h"
#include "support/MainLoop.h"
#include "support/Memory.h"
#include "web/HttpClient.h"

namespace velra {
namespace {

using testing::ListedLoopbackServer;
using testing::LoopbackServer;
using testing::RawHttpServer;

// The body limit get() uses unless told otherwise. The cap tests build bodies of exactly this many
// bytes and one byte more, so they follow if it changes.
constexpr std::size_t kCap = 1'000'000;

// Builds a request with no extra headers. Tests that need headers or another time-out set those
// fields on the returned value before sending it.
HttpRequest get(const std::string& url, std::size_t cap = kCap,
                HttpRequest::Overflow overflow = HttpRequest::Overflow::refuse) {
    HttpRequest request;
    request.url = url;
    request.timeout = 20;
    request.maxBodyBytes = cap;
    request.overflow = overflow;
    return request;
}

// Sends one request and waits (real time) for its answer.
std::optional<HttpResponse> fetch(HttpClient& client, HttpRequest request, VirtualScheduler* clock = nullptr) {
    // Stays empty when no answer came, which is why callers assert on the result before they read
    // from it.
    std::optional<HttpResponse> answer;
    int calls = 0;
    client.send(std::move(request), [&](HttpResponse response) {
        ++calls;
        answer = std::move(response);
    });
    testing::pumpUntil([&] { return calls > 0; }, clock, 15);
    // One more short pump after the first answer, so that a second one has the chance to arrive
    // and be counted. Without it the check below could hardly see a duplicate.
    testing::pumpFor(0.02);
    // At most one rather than exactly one: a missing answer is reported by the caller, through the
    // empty optional.
    EXPECT_LE(calls, 1) << "the answer came twice";
    return answer;
}

std::string bodyText(const HttpResponse& response) { return std::string(response.body.begin(), response.body.end()); }

TEST(HttpClient, SendsTheGivenHeadersAndAnswersWithStatusFinalAddressAndBody) {
    LoopbackServer server;
    server.page("/page", "<html>hello</html>");
    server.redirect("/moved", server.url("/page"));
    LoopbackServer::Response missing;
    missing.status = 404;
    missing.body = "gone";
    server.set("/missing", missing);
    SoupHttpClient client;

    // The request starts at /moved, so the 200, the address of /page and its body below can only
    // come from following the redirect.
    HttpRequest request = get(server.url("/moved"));
    request.headers = {{"Referer", "https://example.com/a?b=1"}, {"Accept", "image/avif,image/*,*/*;q=0.8"}};
    auto answer = fetch(client, request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, HttpResponse::Outcome::completed) << answer->error;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->url, server.url("/page"));  // after the redirect
    EXPECT_EQ(bodyText(*answer), "<html>hello</html>");
    EXPECT_FALSE(answer->truncated);
    EXPECT_EQ(server.lastRequestHeader("Referer"), "https://example.com/a?b=1");
    EXPECT_EQ(server.lastRequestHeader("Accept"), "image/avif,image/*,*/*;q=0.8");
    // No user agent of libsoup's own: only one a request gives.
    EXPECT_FALSE(server.lastRequestHeader("User-Agent"));
    EXPECT_FALSE(server.lastRequestHeader("Cookie"));

    // fetch() took its own copy, so the same request can be altered and sent again. The assignment
    // replaces the whole header list: Referer and Accept are no longer in it.
    request.headers = {{"User-Agent", "Velra test agent"}};
    request.url = server.url("/page");
    ASSERT_TRUE(fetch(client, request));
    EXPECT_EQ(server.lastRequestHeader("User-Agent"), "Velra test agent");

    // An error status is an answer like any other.
    answer = fetch(client, get(server.url("/missing")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, HttpResponse::Outcome::completed);
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(bodyText(*answer), "gone");
}

TEST(HttpClient, OnlyHttpAndHttpsAddressesAreRequested) {
    SoupHttpClient client;
    for (const char* url : {"ftp://127.0.0.1/file", "file:///etc/passwd", "data:text/html,<p>hi</p>",
                            "javascript:alert(1)", "http://", "https:///path-only", "not an address", ""}) {
        SCOPED_TRACE(url);
        bool called = false;
        std::optional<HttpResponse> answer;
        client.send(get(url), [&](HttpResponse response) {
            called = true;
            answer = std::move(response);
        });
        // Even a refusal that needs no network has to come later, from the main loop. A caller can
        // then store the handle send() returns before its callback runs.
        EXPECT_FALSE(called) << "answered inside send()";
        testing::pumpUntil([&] { return called; }, nullptr, 5);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->outcome, HttpResponse::Outcome::unsupportedAddress);
        // No server was asked, so there is no HTTP status and 0 stands in for it.
        EXPECT_EQ(answer->status, 0);
        EXPECT_TRUE(answer->body.empty());
    }
}

TEST(HttpClient, TheTimeOutCoversTheWholeRequest) {
    LoopbackServer server;
    server.hang("/slow");
    // The time-out is measured on this clock, so the test steps through 15 seconds without waiting
    // for them. Clock and scope are declared before the client and therefore outlive it.
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    SoupHttpClient client;
    HttpRequest request = get(server.url("/slow"));
    request.timeout = 15;
    int calls = 0;
    std::optional<HttpResponse> answer;
    client.send(request, [&](HttpResponse response) {
        ++calls;
        answer = std::move(response);
    });
    // The clock moves on only once the server has the request. What expires is then a request
    // already under way, not one still waiting to be sent.
    ASSERT_TRUE(testing::pumpUntil([&] { return server.hits("/slow") == 1; }, &clock));
    // 14.9 of the 15 seconds: just short of the limit, so nothing may have been answered yet.
    clock.advance(14.9);
    testing::pumpFor(0.05);
    EXPECT_EQ(calls, 0);
    clock.advance(0.1);
    // 14.9 + 0.1 reaches 15. There is no pumping between advance() and this check, so the time-out
    // must answer from within advance() itself.
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(answer->outcome, HttpResponse::Outcome::timedOut);
    // Ending the transfer must not produce a second answer once the loop runs again.
    testing::pumpFor(0.05);
    EXPECT_EQ(calls, 1);
}

TEST(HttpClient, ARedirectToAListedAdultHostFetchesNothing) {
    ListedLoopbackServer adult;
    LoopbackServer server;
    adult.page("/image.png", "adult");
    server.redirect("/go", adult.url("/image.png"));
    SoupHttpClient client;
    auto answer = fetch(client, get(server.url("/go")));
    ASSERT_TRUE(answer);
    // The redirect response itself is the answer, from the address that gave it.
    EXPECT_EQ(answer->outcome, HttpResponse::Outcome::completed);
    // The outcome is completed although the target was never fetched, so a caller has to look at
    // the status to tell this from a page that loaded.
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->url, server.url("/go"));
    // The decisive check: the guard has to act before the listed host is contacted, not discard
    // its answer afterwards.
    EXPECT_EQ(adult.totalHits(), 0);
}

TEST(HttpClient, BodyCapRefusesOrCutsAtExactlyTheCap) {
    LoopbackServer server;
    server.page("/at-cap", std::string(kCap, 'a'));
    server.page("/over-cap", std::string(kCap + 1, 'b'));
    SoupHttpClient client;
    // The limit is inclusive. A body of 1,000,000 bytes passes whole in both modes and is not
    // marked truncated. With 1,000,001 bytes, refuse gives tooLarge and an empty body, while
    // truncate keeps the first 1,000,000 and sets the flag.
    struct Case {
        const char* path;
        HttpRequest::Overflow overflow;
        HttpResponse::Outcome outcome;
        std::size_t bodySize;
        bool truncated;
    } cases[] = {
        {"/at-cap", HttpRequest::Overflow::refuse, HttpResponse::Outcome::completed, kCap, false},
        {"/over-cap", HttpRequest::Overflow::refuse, HttpResponse::Outcome::tooLarge, 0, false},
        {"/at-cap", HttpRequest::Overflow::truncate, HttpResponse::Outcome::completed, kCap, false},
        {"/over-cap", HttpRequest::Overflow::truncate, HttpResponse::Outcome::completed, kCap, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.overflow == HttpRequest::Overflow::refuse ? " refuse" : " truncate"));
        auto answer = fetch(client, get(server.url(c.path), kCap, c.overflow));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->outcome, c.outcome);
        EXPECT_EQ(answer->body.size(), c.bodySize);
        EXPECT_EQ(answer->truncated, c.truncated);
    }
}

TEST(HttpClient, AHugeDeclaredLengthIsRefusedWithoutReading) {
    RawHttpServer server(RawHttpServer::Answer::hugeContentLength);
    SoupHttpClient client;
    // A peak never falls, so the difference taken at the end is the growth beyond the highest use
    // so far. It may be at most 16 MiB, given in KiB.
    const long peakBefore = testing::peakResidentKiB();
    // The server never sends the body it declares: only a refusal from the header answers.
    auto answer = fetch(client, get(server.url("/huge.png")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, HttpResponse::Outcome::tooLarge);
    EXPECT_TRUE(answer->body.empty());
    EXPECT_LT(testing::peakResidentKiB() - peakBefore, 16 * 1024);
}

TEST(HttpClient, AnEndlessBodyStopsAtTheCap) {
    for (auto overflow : {HttpRequest::Overflow::refuse, HttpRequest::Overflow::truncate}) {
        SCOPED_TRACE(overflow == HttpRequest::Overflow::refuse ? "refuse" : "truncate");
        // A new server for each mode, so that bytesWritten() counts one transfer only.
        RawHttpServer server(RawHttpServer::Answer::endlessChunks);
        SoupHttpClient client;
        const long peakBefore = testing::peakResidentKiB();
        auto answer = fetch(client, get(server.url("/endless"), kCap, overflow));
        ASSERT_TRUE(answer);
        if (overflow == HttpRequest::Overflow::refuse) {
            EXPECT_EQ(answer->outcome, HttpResponse::Outcome::tooLarge);
            EXPECT_TRUE(answer->body.empty());
        } else {
            EXPECT_EQ(answer->outcome, HttpResponse::Outcome::completed);
            EXPECT_EQ(answer->body.size(), kCap);
            EXPECT_TRUE(answer->truncated);
        }
        // The connection is dropped: the server soon cannot write any more.
        testing::pumpFor(0.3);
        // The first pause lets writes already under way come to an end. An equal count after the
        // second pause shows that the server has stopped, not merely slowed down.
        const auto written = server.bytesWritten();
        testing::pumpFor(0.3);
        EXPECT_EQ(server.bytesWritten(), written);
        // Far above the cap of 1,000,000, because the server can write more into socket buffers
        // than the client ever reads.
        EXPECT_LT(written, 64u * 1024 * 1024);
        EXPECT_LT(testing::peakResidentKiB() - peakBefore, 32 * 1024);
    }
}

TEST(HttpClient, ACancelledRequestNeverAnswers) {
    LoopbackServer server;
    server.hang("/slow");
    server.page("/page", "hello");
    // Declared outside the block so that the counters outlive the client, whose callbacks refer to
    // them.
    int slowCalls = 0, pageCalls = 0, destroyedCalls = 0;
    {
        SoupHttpClient client;
        auto slow = client.send(get(server.url("/slow")), [&](HttpResponse) { ++slowCalls; });
        auto page = client.send(get(server.url("/page")), [&](HttpResponse) { ++pageCalls; });
        // A copy of the handle cancels the same request.
        auto copy = page;
        // Cancelled before the main loop has run since send(), so this covers a request at its
        // very start. The slow one below is cancelled after it has reached the server.
        copy.cancel();
        EXPECT_TRUE(page.isCancelled());
        ASSERT_TRUE(testing::pumpUntil([&] { return server.hits("/slow") == 1; }));
        slow.cancel();
        // Cancelling twice must be harmless.
        slow.cancel();
        testing::pumpFor(0.2);

        // Dropping a handle does not cancel; destroying the client does.
        client.send(get(server.url("/slow")), [&](HttpResponse) { ++destroyedCalls; });
        // The count includes the first, cancelled request to /slow, so 2 means that this one has
        // arrived and is pending when the client is destroyed.
        ASSERT_TRUE(testing::pumpUntil([&] { return server.hits("/slow") == 2; }));
    }
    // The loop runs on after the client is gone, so that any late callback would show up in the
    // counters.
    testing::pumpFor(0.2);
    EXPECT_EQ(slowCalls, 0);
    EXPECT_EQ(pageCalls, 0);
    EXPECT_EQ(destroyedCalls, 0);

    // Cancelling after the answer does nothing.
    SoupHttpClient client;
    int calls = 0;
    auto handle = client.send(get(server.url("/page")), [&](HttpResponse) { ++calls; });
    ASSERT_TRUE(testing::pumpUntil([&] { return calls == 1; }));
    // The handle outlives its request and stays usable; the count must remain at the one answer
    // already given.
    handle.cancel();
    testing::pumpFor(0.05);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace velra
