#pragma once
// A loopback stand-in for the hosted backend, for running Velra offline and for tests. It speaks
// the part of the backend's REST API that Velra uses, with the hosted service's error bodies:
//   GET  /auth/v1/authorize   provider, redirect_to, code_challenge, code_challenge_method=s256
//                             -> a provider page with a "Continue" link
//   GET  /auth/v1/dev/continue?flow=…  -> 302 to redirect_to with "code" added to its query
//   POST /auth/v1/token?grant_type=pkce           (the verifier must match the challenge; codes
//                                                  are used once, whatever the outcome)
//   POST /auth/v1/token?grant_type=refresh_token  (refresh tokens are used once)
//   GET  /auth/v1/user, POST /auth/v1/logout?scope=local
//   POST /functions/v1/velra-delete-account       (reply chosen by deleteReply)
//   POST /dev/delete-reply?mode=true|false|nokey|500|hang|lost   (switches it at run time)
//   GET  /dev/avatar.png
//   GET  /updates/<name>   a file of the update folder (feed.json and the archives
//                          tools/make-update signs), when one is given
// Every /auth and /functions request needs the "apikey" header. It runs on the thread-default
// main context of the thread that makes it.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/Uuid.h"

namespace velra::devbackend {

enum class DeleteReply {
    deleted,       // deletes the user, {"deleted": true}
    notDeleted,    // {"deleted": false}
    noKey,         // {}
    serverError,   // 500 with an error body
    hang,          // never answers
    lostAfterDeleting,  // deletes the user, then never answers
};
std::optional<DeleteReply> deleteReplyNamed(const std::string& name);

class DevBackend {
public:
    static constexpr const char* kDefaultKey = "sb_publishable_velradevelopmentbackendkey00000";

    struct Options {
        std::string key = kDefaultKey;
        unsigned port = 0;  // 0: any free port
        double accessTokenLifetime = 3600;  // seconds; <= 0 issues tokens already expired
        std::string updateFolder{};  // empty: no update route
    };

    struct User {
        Uuid id;
        std::string provider;
        double createdAt = 0;
        std::optional<double> lastSignInAt;
        nlohmann::json metadata = nlohmann::json::object();
        bool deleted = false;
    };

    // Counts of requests that reached each endpoint (whatever their answer).
    struct Counts {
        int authorize = 0, continueLink = 0, pkceExchange = 0, refresh = 0, user = 0, logout = 0, deleteFunction = 0;
    };

    DevBackend();
    explicit DevBackend(Options options);
    ~DevBackend();
    DevBackend(const DevBackend&) = delete;
    DevBackend& operator=(const DevBackend&) = delete;

    // "http://127.0.0.1:<port>"
    std::string url() const;
    const std::string& key() const;

    DeleteReply deleteReply = DeleteReply::deleted;
    Options& options();

    // The user a provider signs in as; made at the first sign-in (created now) unless set here.
    User& setProviderUser(const std::string& provider, double createdAt,
                          std::optional<double> lastSignInAt = std::nullopt,
                          nlohmann::json metadata = nlohmann::json::object());
    const User* providerUser(const std::string& provider) const;
    const Counts& counts() const;
    // Whether an access token is still good (issued, not expired, not revoked, user not deleted).
    bool acceptsAccessToken(const std::string& token) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Does what a browser does with a sign-in address: opens the page, follows its "Continue" link and
// answers with the address the backend redirects to (the login callback), or none. Runs on the
// thread-default main context; `done` is called once, on it.
void followSignIn(const std::string& authorizeURL, std::function<void(std::optional<std::string>)> done);

}  // namespace velra::devbackend
