#pragma once
// An HTTP client that sends nothing: it keeps each request, its completion and its handle, and
// answers only when a test calls the completion (a cancelled request's too: check the handle).

#include <memory>
#include <vector>

#include "web/HttpClient.h"

namespace velra::testing {

class FakeHttpClient final : public HttpClient {
public:
    HttpRequestHandle send(HttpRequest request, Completion done) override {
        requests.push_back(std::move(request));
        completions.push_back(std::move(done));
        handles.emplace_back(std::make_shared<HttpRequestHandle::State>());
        return handles.back();
    }

    static HttpResponse answer(int status, std::vector<std::uint8_t> body) {
        HttpResponse response;
        response.outcome = HttpResponse::Outcome::completed;
        response.status = status;
        response.body = std::move(body);
        return response;
    }

    std::vector<HttpRequest> requests;
    std::vector<Completion> completions;
    std::vector<HttpRequestHandle> handles;  // copies of what send() returned: whether each was cancelled
};

}  // namespace velra::testing
