#pragma once
// The one HTTP client of every request Velra sends itself (page HTML, social images, thumbnails,
// the fallback photo, the hosted backend's calls). Web views load through WebKit, not through this.
//
// What every request gets: http and https only (any other address fails at once, without a
// request); the adult-site redirect guard; no disk cache and no cookies; a whole-request time-out
// (headers and body); and a body cap, so a hostile server cannot make us hold more than the caller
// allows. Results arrive on the main thread.
//
// Loaders take an HttpClient& so their tests can hand them a fake.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velra {

struct HttpRequest {
    // What a body larger than `maxBodyBytes` does to the request.
    enum class Overflow {
        refuse,    // the request fails (tooLarge): a Content-Length above the cap at once, a
                   // streamed body as soon as it passes the cap
        truncate,  // the first `maxBodyBytes` bytes are the body; nothing more is read
    };

    std::string url;
    std::string method = "GET";
    // Sent when not empty, with `contentType`.
    std::string body;
    std::string contentType;
    // Sent as given, in order, besides what HTTP itself needs (Host, Accept-Encoding, Connection).
    // No "User-Agent" is sent unless one is given here.
    std::vector<std::pair<std::string, std::string>> headers;
    double timeout = 20;  // seconds for the whole request, body included
    std::size_t maxBodyBytes = 0;
    Overflow overflow = Overflow::refuse;
};

struct HttpResponse {
    enum class Outcome {
        completed,           // an HTTP response with its body, whatever its status
        failed,              // no response (connection, TLS, protocol or read error)
        timedOut,            // the request's time-out passed
        tooLarge,            // the body is larger than the cap and the request refuses that
        unsupportedAddress,  // not an http or https address with a host: nothing was sent
    };

    Outcome outcome = Outcome::failed;
    int status = 0;   // the HTTP status when a response arrived, else 0
    std::string url;  // the address that answered (after redirects), else empty
    std::vector<std::uint8_t> body;
    bool truncated = false;  // Overflow::truncate cut the body at the cap
    std::string error;       // what went wrong, for logs

    bool completed() const { return outcome == Outcome::completed; }
};

// Cancels a request. Copies share the request; dropping a handle does not cancel it (a loader
// may replace its stored handle while the earlier request goes on to its answer).
class HttpRequestHandle {
public:
    struct State {
        bool cancelled = false;
        std::function<void()> onCancel;
    };

    HttpRequestHandle() = default;
    explicit HttpRequestHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // After cancel() the request's callback never runs. Cancelling twice, or after the answer,
    // does nothing.
    void cancel() {
        if (!state_ || state_->cancelled) return;
        state_->cancelled = true;
        if (auto onCancel = std::move(state_->onCancel)) onCancel();
    }
    bool isCancelled() const { return state_ && state_->cancelled; }
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<State> state_;
};

class HttpClient {
public:
    using Completion = std::function<void(HttpResponse)>;

    virtual ~HttpClient() = default;

    // Sends `request`. `done` runs once, on the main thread and never inside this call, unless
    // the handle cancels the request first. Destroying the client cancels what it still sends.
    virtual HttpRequestHandle send(HttpRequest request, Completion done) = 0;

    // The process's client over libsoup, made on first use (main thread).
    static HttpClient& shared();
};

// The libsoup 3 client: one SoupSession for all its requests.
class SoupHttpClient final : public HttpClient {
public:
    SoupHttpClient();
    ~SoupHttpClient() override;
    SoupHttpClient(const SoupHttpClient&) = delete;
    SoupHttpClient& operator=(const SoupHttpClient&) = delete;

    HttpRequestHandle send(HttpRequest request, Completion done) override;

    struct Exchange;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velra
