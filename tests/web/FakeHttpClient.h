#pragma once
// An HTTP client that sends nothing: it keeps each request and its completion, and answers only
// when a test calls the completion.

#include <memory>
#include <vector>

#include "web/HttpClient.h"

namespace velra::testing {

class FakeHttpClient final : public HttpClient {
public:
    HttpRequestHandle send(HttpRequest request, Completion done) override {
        requests.push_back(std::move(request));
        completions.push_back(std::move(done));
        return HttpRequestHandle(std::make_shared<HttpRequestHandle::State>());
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
};

}  // namespace velra::testing
