/*
 * Runs a loopback HTTP server that stands in for the hosted auth service and also serves update
 * files. A sign-in passes through three stores: authorize records a flow, the page's link trades
 * it for a one-time code, and the token route trades the code and its PKCE verifier for an access
 * and refresh token pair. Users are kept one per provider, and tokens refer to them by provider
 * name. All state is in memory and ends with the object. Requests are answered from the GLib main
 * loop, which must be running; followSignIn plays the browser's part over HTTP.
 */
#include "dev-backend/DevBackend.h"

#include <cairo.h>
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "account/Pkce.h"
#include "core/Text.h"

namespace velra::devbackend {

namespace {

// Seconds since 1970 by the wall clock, with fractions. Token expiry and the dates in user records
// both use it, so they can be compared directly.
double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The cast drops the fraction, so 0.9 gives 1970-01-01T00:00:00Z. GLib owns neither result
// afterwards, hence the copy and the two releases.
std::string isoTime(double seconds) {
    GDateTime* time = g_date_time_new_from_unix_utc(static_cast<gint64>(seconds));
    gchar* text = g_date_time_format_iso8601(time);
    std::string result = text;
    g_free(text);
    g_date_time_unref(time);
    return result;
}

std::string htmlEscaped(const std::string& text) {
    gchar* e = g_markup_escape_text(text.c_str(), -1);
    std::string result = e;
    g_free(e);
    return result;
}

// The login callbacks the project's redirect allow-list admits ("com.lomex.velra://login-callback**").
bool redirectAllowed(const std::string& redirect) {
    // After the prefix there may be nothing or a query: "login-callback?x=1" passes, while
    // "login-callbacks" and "login-callback/x" are refused.
    const std::string prefix = "com.lomex.velra://login-callback";
    if (redirect.compare(0, prefix.size(), prefix) != 0) return false;
    return redirect.size() == prefix.size() || redirect[prefix.size()] == '?';
}

// A new cairo image surface starts fully transparent, so the corners around the disc stay clear in
// the PNG.
std::vector<std::uint8_t> avatarPNG() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 96, 96);
    cairo_t* cr = cairo_create(surface);
    cairo_arc(cr, 48, 48, 48, 0, 6.2831853);
    cairo_set_source_rgb(cr, 0.35, 0.55, 0.95);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::vector<std::uint8_t> png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // Cairo hands over the file in pieces, so each one is appended. The lambda captures
            // nothing, as it must become a plain C function pointer, and the vector comes in
            // through the closure argument.
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

}  // namespace

// These are the values of the "mode" parameter of /dev/delete-reply. An unknown name gives
// nullopt, which the route answers with 400, leaving the current mode as it was.
std::optional<DeleteReply> deleteReplyNamed(const std::string& name) {
    if (name == "true") return DeleteReply::deleted;
    if (name == "false") return DeleteReply::notDeleted;
    if (name == "nokey") return DeleteReply::noKey;
    if (name == "500") return DeleteReply::serverError;
    if (name == "hang") return DeleteReply::hang;
    if (name == "lost") return DeleteReply::lostAfterDeleting;
    return std::nullopt;
}

struct DevBackend::Impl {
    // Points back to the public object because the delete mode is kept there, where it can be
    // changed between requests.
    DevBackend* owner = nullptr;
    Options options;
    SoupServer* server = nullptr;
    std::string url;
    Counts counts;
    std::vector<std::uint8_t> avatar = avatarPNG();

    // A sign-in that has been started but not continued, stored under the random token in the
    // page's link. It is erased when that link is followed.
    struct Flow {
        std::string provider, redirectTo, challenge;
    };
    // A spent code stays in the map with its flag set. The exchange gives it the same answer as a
    // code that was never issued.
    struct Code {
        std::string provider, challenge;
        bool used = false;
    };
    // Holds a provider name, not a user, so each request looks the user up afresh and notices a
    // deletion made after the token was issued.
    struct AccessToken {
        std::string provider;
        double expiresAt = 0;
        bool revoked = false;
        std::string refreshToken;  // of the same session
    };
    struct RefreshToken {
        std::string provider;
        bool used = false;
    };
    std::map<std::string, Flow> flows;
    std::map<std::string, Code> codes;
    std::map<std::string, AccessToken> accessTokens;
    std::map<std::string, RefreshToken> refreshTokens;
    std::map<std::string, User> users;  // by provider
    // Each entry holds a reference of its own, which the destructor gives back.
    std::vector<SoupServerMessage*> held;  // answers that never come

    // Libsoup calls a plain C function, so the Impl travels as user data. The query table is null
    // when the address has no query, which param allows for.
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data) {
        static_cast<Impl*>(data)->route(message, path ? path : "", query);
    }

    // A missing query, a missing name and an empty value all come back as an empty string, so
    // callers need a single test.
    static std::string param(GHashTable* query, const char* name) {
        if (!query) return {};
        auto* value = static_cast<const char*>(g_hash_table_lookup(query, name));
        return value ? value : "";
    }

    static void respond(SoupServerMessage* message, int status, const std::string& contentType, const std::string& body) {
        soup_server_message_set_status(message, status, nullptr);
        // With both strings empty nothing is set, which gives the 204 answers no body and no
        // content type. Otherwise the bytes are copied, because the caller's string may be gone
        // before libsoup sends them.
        if (!body.empty() || !contentType.empty())
            soup_server_message_set_response(message, contentType.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
    }
    static void json(SoupServerMessage* message, int status, const nlohmann::json& body) {
        respond(message, status, "application/json", body.dump());
    }
    // The hosted auth service's error body.
    static void authError(SoupServerMessage* message, int status, const std::string& code, const std::string& text) {
        json(message, status, {{"code", status}, {"error_code", code}, {"msg", text}});
    }

    static std::string header(SoupServerMessage* message, const char* name) {
        const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(message), name);
        return value ? value : "";
    }
    // Exceptions are turned off, so malformed input gives a discarded value, which is not an
    // object, and bodyString then reads every field as empty. The bytes are released only after
    // parsing, since the parser reads straight from them.
    static nlohmann::json body(SoupServerMessage* message) {
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        GBytes* bytes = soup_message_body_flatten(body);
        gsize size = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        auto parsed = nlohmann::json::parse(data, data + size, nullptr, false);
        g_bytes_unref(bytes);
        return parsed;
    }
    // A body that is not an object, a missing field and a field of another type all give an empty
    // string, so {"auth_code": 5} counts as having no code.
    static std::string bodyString(const nlohmann::json& body, const char* name) {
        if (!body.is_object()) return {};
        auto it = body.find(name);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // The order matters. The routes above the key check answer without an apikey header, which a
    // browser following a link or loading a picture does not send. Everything under the two API
    // prefixes needs the key, so an unknown path there gives 401 without it and 404 with it.
    void route(SoupServerMessage* message, const std::string& path, GHashTable* query) {
        const std::string method = soup_server_message_get_method(message);
        if (path == "/dev/avatar.png") {
            respond(message, 200, "image/png", std::string(avatar.begin(), avatar.end()));
            return;
        }
        if (path == "/dev/delete-reply" && method == "POST") {
            auto reply = deleteReplyNamed(param(query, "mode"));
            if (!reply) return json(message, 400, {{"message", "unknown mode"}});
            owner->deleteReply = *reply;
            return respond(message, 204, "", "");
        }
        // The prefix is 9 characters long, so substr(9) leaves the bare file name.
        if (path.rfind("/updates/", 0) == 0 && method == "GET") return updateFile(message, path.substr(9));
        if (path == "/auth/v1/authorize" && method == "GET") return authorize(message, query);
        if (path == "/auth/v1/dev/continue" && method == "GET") return continueLink(message, query);

        const bool api = path.rfind("/auth/v1/", 0) == 0 || path.rfind("/functions/v1/", 0) == 0;
        if (!api) return json(message, 404, {{"message", "no route"}});
        const std::string key = header(message, "apikey");
        if (key.empty()) return json(message, 401, {{"message", "No API key found in request"}});
        if (key != options.key) return json(message, 401, {{"message", "Invalid API key"}});

        if (path == "/auth/v1/token" && method == "POST") {
            // The grant type is read from the query, while the code or token it applies to comes
            // in the JSON body.
            const std::string grant = param(query, "grant_type");
            if (grant == "pkce") return exchange(message);
            if (grant == "refresh_token") return refresh(message);
            return authError(message, 400, "validation_failed", "unsupported_grant_type");
        }
        if (path == "/auth/v1/user" && method == "GET") return user(message);
        if (path == "/auth/v1/logout" && method == "POST") return logout(message);
        if (path == "/functions/v1/velra-delete-account" && method == "POST") return deleteFunction(message);
        json(message, 404, {{"message", "no route"}});
    }

    // Plain names only: nothing outside the update folder is ever served.
    void updateFile(SoupServerMessage* message, const std::string& name) {
        // An empty updateFolder turns the route off. The slash test refuses "a/b" and "../a", and
        // the leading dot test refuses ".." and hidden files.
        if (options.updateFolder.empty() || name.empty() || name.find('/') != std::string::npos || name[0] == '.')
            return json(message, 404, {{"message", "no route"}});
        gchar* contents = nullptr;
        gsize size = 0;
        const std::string file = options.updateFolder + "/" + name;
        if (!g_file_get_contents(file.c_str(), &contents, &size, nullptr))
            return json(message, 404, {{"message", "no such update file"}});
        // The size test keeps the subtraction from wrapping round on short names. For "feed.json",
        // 9 characters, the comparison starts at 4.
        const bool isFeed = name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
        soup_server_message_set_status(message, 200, nullptr);
        // The message takes over the buffer from GLib and frees it once sent, so it must not be
        // freed or used here afterwards.
        soup_server_message_set_response(message, isFeed ? "application/json" : "application/octet-stream",
                                         SOUP_MEMORY_TAKE, contents, size);
    }

    void authorize(SoupServerMessage* message, GHashTable* query) {
        // Counted before any check, as in the other counted routes, so refused requests are
        // included.
        ++counts.authorize;
        const std::string provider = param(query, "provider");
        const std::string redirect = param(query, "redirect_to");
        const std::string challenge = param(query, "code_challenge");
        // Lowercased first, so that "S256" and "s256" both pass the check below.
        const std::string method = text::lowercased(param(query, "code_challenge_method"));
        if (provider != "apple" && provider != "google")
            return authError(message, 400, "validation_failed", "Unsupported provider: Provider " + provider + " could not be found");
        if (!redirectAllowed(redirect))
            return authError(message, 400, "validation_failed", "redirect_to is not on the allow list");
        // A SHA-256 hash is 32 bytes, which is 43 characters in base64url without padding, so a
        // shorter challenge cannot be a whole one.
        if (challenge.size() < 43 || method != "s256")
            return authError(message, 400, "validation_failed", "PKCE flow requires code_challenge and code_challenge_method s256");
        const std::string flow = pkce::randomToken(18);
        // The challenge waits here until the link is followed, then moves into the code, so that
        // the exchange can check the verifier against it.
        flows[flow] = Flow{provider, redirect, challenge};
        const std::string name = provider == "apple" ? "Apple" : "Google";
        const std::string page =
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in with " + name +
            "</title><style>body{font:16px sans-serif;background:#111;color:#eee;display:flex;"
            "flex-direction:column;align-items:center;justify-content:center;height:90vh}"
            "a{color:#111;background:#fff;padding:14px 40px;border-radius:30px;text-decoration:none}</style>"
            "</head><body><h1>" + name + " (development)</h1><p>Velra's development backend signs you in as a test user.</p>"
            "<a id=\"continue\" href=\"/auth/v1/dev/continue?flow=" + htmlEscaped(flow) + "\">Continue</a></body></html>";
        respond(message, 200, "text/html; charset=utf-8", page);
    }

    void continueLink(SoupServerMessage* message, GHashTable* query) {
        ++counts.continueLink;
        auto it = flows.find(param(query, "flow"));
        if (it == flows.end()) return authError(message, 404, "flow_state_not_found", "invalid flow state, no valid flow state found");
        // Copied before the erase, which destroys the stored flow. Erasing it makes the link work
        // once: following it again gives 404.
        Flow flow = it->second;
        flows.erase(it);
        // The reference stays valid because inserting into a std::map does not move its other
        // elements. A returning user keeps the same id, and only the sign-in time changes.
        User& account = signInUser(flow.provider);
        account.lastSignInAt = now();
        const std::string code = text::lowercased(Uuid::generate().toString());
        codes[code] = Code{flow.provider, flow.challenge};
        // A redirect that already has a query is extended: "login-callback?x=1" becomes
        // "login-callback?x=1&code=...", while a bare one gets "?code=...".
        const std::string separator = flow.redirectTo.find('?') == std::string::npos ? "?" : "&";
        soup_server_message_set_redirect(message, 302, (flow.redirectTo + separator + "code=" + code).c_str());
    }

    // A deleted account is not revived: signing in again puts a new user with a new id in its
    // place. The two providers give different metadata, so the client meets a profile with a
    // picture and one without.
    User& signInUser(const std::string& provider) {
        auto it = users.find(provider);
        if (it != users.end() && !it->second.deleted) return it->second;
        User fresh;
        fresh.id = Uuid::generate();
        fresh.provider = provider;
        fresh.createdAt = now();
        if (provider == "google")
            fresh.metadata = {{"full_name", "Robin Example"}, {"name", "Robin Example"}, {"avatar_url", url + "/dev/avatar.png"}};
        else
            fresh.metadata = {{"full_name", "Sam Example"}};
        return users[provider] = std::move(fresh);
    }

    nlohmann::json userJSON(const User& u) const {
        nlohmann::json j{{"id", text::lowercased(u.id.toString())},
                         {"aud", "authenticated"},
                         {"role", "authenticated"},
                         {"app_metadata", {{"provider", u.provider}, {"providers", {u.provider}}}},
                         {"user_metadata", u.metadata},
                         {"created_at", isoTime(u.createdAt)}};
        // The field is left out, not sent as null, for a user who has never signed in.
        if (u.lastSignInAt) j["last_sign_in_at"] = isoTime(*u.lastSignInAt);
        return j;
    }

    // The provider must have a user, since users.at throws otherwise, and both callers check this
    // first. Earlier sessions are left alone, so one user can hold several at once.
    nlohmann::json newSession(const std::string& provider) {
        const std::string access = pkce::randomToken(32);
        const std::string refreshToken = pkce::randomToken(16);
        const double expiresAt = now() + options.accessTokenLifetime;
        // The access token remembers its refresh token so that logout can end both halves of the
        // session.
        accessTokens[access] = AccessToken{provider, expiresAt, false, refreshToken};
        refreshTokens[refreshToken] = RefreshToken{provider};
        return {{"access_token", access},
                {"token_type", "bearer"},
                {"expires_in", static_cast<long long>(options.accessTokenLifetime)},
                {"expires_at", static_cast<long long>(expiresAt)},
                {"refresh_token", refreshToken},
                {"user", userJSON(users.at(provider))}};
    }

    void exchange(SoupServerMessage* message) {
        ++counts.pkceExchange;
        const nlohmann::json request = body(message);
        const std::string code = bodyString(request, "auth_code");
        const std::string verifier = bodyString(request, "code_verifier");
        if (code.empty() || verifier.empty())
            return authError(message, 400, "validation_failed", "invalid request: both auth code and code verifier should be non-empty");
        auto it = codes.find(code);
        if (it == codes.end() || it->second.used)
            return authError(message, 404, "flow_state_not_found", "invalid flow state, no valid flow state found");
        // Spent before the verifier is checked, so a wrong verifier uses up the code too and a
        // second attempt needs a new sign-in.
        it->second.used = true;
        if (!pkce::constantTimeEquals(pkce::codeChallenge(verifier), it->second.challenge))
            return authError(message, 403, "bad_code_verifier", "code challenge does not match previously saved code verifier");
        // The account can have been deleted between the redirect and this request, so it is looked
        // up again.
        auto account = users.find(it->second.provider);
        if (account == users.end() || account->second.deleted)
            return authError(message, 404, "user_not_found", "User not found");
        json(message, 200, newSession(it->second.provider));
    }

    // Refresh tokens rotate: the one presented is spent and a new pair is issued. The previous
    // access token is not revoked and works until it expires.
    void refresh(SoupServerMessage* message) {
        ++counts.refresh;
        const std::string token = bodyString(body(message), "refresh_token");
        auto it = refreshTokens.find(token);
        if (it == refreshTokens.end() || it->second.used)
            return authError(message, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        // Marked before the account is checked, so the token is spent even when the user turns out
        // to be deleted.
        it->second.used = true;
        auto account = users.find(it->second.provider);
        if (account == users.end() || account->second.deleted)
            return authError(message, 403, "user_not_found", "User from sub claim in JWT does not exist");
        json(message, 200, newSession(it->second.provider));
    }

    // The token's user, or an answer already given.
    const User* bearerUser(SoupServerMessage* message, AccessToken** tokenOut = nullptr) {
        // The scheme is compared with its case and its trailing space, so "bearer x" is refused.
        const std::string authorization = header(message, "Authorization");
        const std::string prefix = "Bearer ";
        if (authorization.compare(0, prefix.size(), prefix) != 0) {
            authError(message, 401, "no_authorization", "This endpoint requires a Bearer token");
            return nullptr;
        }
        auto it = accessTokens.find(authorization.substr(prefix.size()));
        // Expiry counts from the exact moment, so a lifetime of 0 gives a token that is refused at
        // once.
        if (it == accessTokens.end() || it->second.revoked || it->second.expiresAt <= now()) {
            authError(message, 403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token is expired");
            return nullptr;
        }
        auto account = users.find(it->second.provider);
        if (account == users.end() || account->second.deleted) {
            authError(message, 403, "user_not_found", "User from sub claim in JWT does not exist");
            return nullptr;
        }
        // Set only on success. It points into the map, where access tokens are never erased, so
        // logout can change the entry through it.
        if (tokenOut) *tokenOut = &it->second;
        return &account->second;
    }

    void user(SoupServerMessage* message) {
        ++counts.user;
        // A null result means that bearerUser has already answered, so nothing more may be sent.
        if (const User* u = bearerUser(message)) json(message, 200, userJSON(*u));
    }

    void logout(SoupServerMessage* message) {
        ++counts.logout;
        AccessToken* token = nullptr;
        if (!bearerUser(message, &token)) return;
        // Both halves are ended: with the access token alone revoked, the refresh token could
        // still open a new session.
        token->revoked = true;
        if (auto r = refreshTokens.find(token->refreshToken); r != refreshTokens.end()) r->second.used = true;
        respond(message, 204, "", "");
    }

    // Checks the token itself instead of calling bearerUser, because this endpoint answers with
    // 401 and a body holding just "msg". Nor does it refuse a token whose account is already
    // deleted, so a repeated request gets the answer of the current mode.
    void deleteFunction(SoupServerMessage* message) {
        ++counts.deleteFunction;
        const std::string authorization = header(message, "Authorization");
        auto it = authorization.rfind("Bearer ", 0) == 0 ? accessTokens.find(authorization.substr(7)) : accessTokens.end();
        if (it == accessTokens.end() || it->second.revoked || it->second.expiresAt <= now())
            return json(message, 401, {{"msg", "Invalid JWT"}});
        auto account = users.find(it->second.provider);
        switch (owner->deleteReply) {
            case DeleteReply::deleted:
                // The user is marked and kept, so its tokens are still found, but the auth routes
                // then refuse them with user_not_found.
                if (account != users.end()) account->second.deleted = true;
                return json(message, 200, {{"deleted", true}});
            case DeleteReply::notDeleted: return json(message, 200, {{"deleted", false}});
            case DeleteReply::noKey: return json(message, 200, nlohmann::json::object());
            case DeleteReply::serverError: return json(message, 500, {{"error", "The account could not be deleted."}});
            // The deletion takes effect although the client never hears of it. The fallthrough
            // then leaves the request open just as hang does.
            case DeleteReply::lostAfterDeleting:
                if (account != users.end()) account->second.deleted = true;
                [[fallthrough]];
            case DeleteReply::hang:
                // Without the pause libsoup would send a reply as soon as the handler returned.
                // The extra reference keeps the message alive until the destructor lets it go.
                soup_server_message_pause(message);
                g_object_ref(message);
                held.push_back(message);
                return;
        }
    }
};

DevBackend::DevBackend() : DevBackend(Options{}) {}

DevBackend::DevBackend(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->options = std::move(options);
    impl_->server = soup_server_new(nullptr, nullptr);
    // A null path makes this the handler for every address. The Impl sits on the heap behind
    // impl_, so the pointer given here stays good for the life of the server.
    soup_server_add_handler(impl_->server, nullptr, &Impl::handle, impl_.get(), nullptr);
    GError* error = nullptr;
    // Port 0 lets the system pick a free one. On failure the server is released by hand, because
    // the destructor does not run for an object whose constructor throws, and the message is
    // copied before its error is cleared.
    if (!soup_server_listen_local(impl_->server, impl_->options.port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::string text = error ? error->message : "cannot listen";
        g_clear_error(&error);
        g_object_unref(impl_->server);
        throw std::runtime_error("development backend: " + text);
    }
    // Asked of the server instead of built from the options, as the port may have been chosen by
    // the system. The trailing slash is removed because paths such as "/dev/avatar.png" are
    // appended to the result.
    GSList* uris = soup_server_get_uris(impl_->server);
    gchar* base = g_uri_to_string(static_cast<GUri*>(uris->data));
    impl_->url = base;
    g_free(base);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    while (!impl_->url.empty() && impl_->url.back() == '/') impl_->url.pop_back();
}

// Disconnecting comes first so that no further request reaches the Impl. The references to held
// messages are dropped next, and the server goes last.
DevBackend::~DevBackend() {
    soup_server_disconnect(impl_->server);
    for (SoupServerMessage* message : impl_->held) g_object_unref(message);
    g_object_unref(impl_->server);
}

std::string DevBackend::url() const { return impl_->url; }
const std::string& DevBackend::key() const { return impl_->options.key; }
// The reference can be changed while the server runs: the key, token lifetime and update folder
// are read for each request. The port is read only when the constructor starts to listen.
DevBackend::Options& DevBackend::options() { return impl_->options; }
const DevBackend::Counts& DevBackend::counts() const { return impl_->counts; }

// Replaces any user of that provider, deleted or not, and gives the new one a fresh id. Tokens
// issued earlier for the provider are kept and now stand for the new user. The reference points
// into the map, so changes through it affect later answers.
DevBackend::User& DevBackend::setProviderUser(const std::string& provider, double createdAt,
                                              std::optional<double> lastSignInAt, nlohmann::json metadata) {
    User& user = impl_->users[provider];
    user = User{};
    user.id = Uuid::generate();
    user.provider = provider;
    user.createdAt = createdAt;
    user.lastSignInAt = lastSignInAt;
    user.metadata = std::move(metadata);
    return user;
}

// A deleted user is still returned, so callers can look at its flag. Null means that the provider
// has never had one.
const DevBackend::User* DevBackend::providerUser(const std::string& provider) const {
    auto it = impl_->users.find(provider);
    return it == impl_->users.end() ? nullptr : &it->second;
}

// Applies the same conditions as bearerUser, but sends no answer and leaves the counters alone.
bool DevBackend::acceptsAccessToken(const std::string& token) const {
    auto it = impl_->accessTokens.find(token);
    if (it == impl_->accessTokens.end() || it->second.revoked || it->second.expiresAt <= now()) return false;
    auto account = impl_->users.find(it->second.provider);
    return account != impl_->users.end() && !account->second.deleted;
}

// ---- The browser's part ----

namespace {

// Lives on the heap for one sign-in and deletes itself in finish. Each path through the callbacks
// ends there exactly once, and nothing may touch the object after that call.
struct Follow {
    SoupSession* session = soup_session_new();
    std::string base;
    std::function<void(std::optional<std::string>)> done;

    ~Follow() { g_object_unref(session); }

    void finish(std::optional<std::string> callback) {
        // The callback is moved out before the object is deleted and is called last, so it may
        // start another sign-in.
        auto d = std::move(done);
        delete this;
        d(std::move(callback));
    }

    void get(const std::string& url, GAsyncReadyCallback callback) {
        SoupMessage* message = soup_message_new("GET", url.c_str());
        // An address libsoup cannot parse gives no message, so the sign-in ends here without a
        // callback from the session.
        if (!message) return finish(std::nullopt);
        // The redirect must not be followed: it leads to the application's own URL scheme, which
        // the session cannot fetch, and its address is the result wanted.
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        soup_session_send_and_read_async(session, message, G_PRIORITY_DEFAULT, nullptr, callback, this);
        // The session holds its own reference while the request is under way, so this one can go.
        g_object_unref(message);
    }

    static void onPage(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Follow*>(data);
        SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
        GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
        // No bytes means that the transfer failed. A status other than 200 is one of authorize's
        // refusals, which has no link to follow.
        if (!bytes || soup_message_get_status(message) != 200) {
            if (bytes) g_bytes_unref(bytes);
            return self->finish(std::nullopt);
        }
        gsize size = 0;
        auto* data_ = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::string page(data_, size);
        g_bytes_unref(bytes);
        // Must match the link written by authorize character for character. With
        // href="/auth/v1/dev/continue?flow=abc", the text from the end of the marker to the next
        // quote is the path requested next.
        const std::string marker = "id=\"continue\" href=\"";
        auto at = page.find(marker);
        if (at == std::string::npos) return self->finish(std::nullopt);
        at += marker.size();
        const std::string href = page.substr(at, page.find('"', at) - at);
        self->get(self->base + href, &Follow::onContinue);
    }

    static void onContinue(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Follow*>(data);
        SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
        GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
        if (bytes) g_bytes_unref(bytes);
        const char* location =
            message ? soup_message_headers_get_one(soup_message_get_response_headers(message), "Location") : nullptr;
        // Dividing by 100 accepts any 3xx status: 302 gives 3, while the 404 for a spent flow
        // gives 4 and ends the sign-in with nullopt.
        if (!location || soup_message_get_status(message) / 100 != 3) return self->finish(std::nullopt);
        self->finish(std::string(location));
    }
};

}  // namespace

// Reports the callback address with its code, or nullopt on failure. An address that does not
// parse is reported before this function returns, so callers must be ready for done to run inside
// the call.
void followSignIn(const std::string& authorizeURL, std::function<void(std::optional<std::string>)> done) {
    auto* follow = new Follow;
    follow->done = std::move(done);
    GUri* uri = g_uri_parse(authorizeURL.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) {
        follow->finish(std::nullopt);
        return;
    }
    // Keeps the scheme, host and port and leaves the path empty, so that adding the link's path,
    // which starts with a slash, gives a full address.
    gchar* base = g_uri_join(G_URI_FLAGS_NONE, g_uri_get_scheme(uri), nullptr, g_uri_get_host(uri), g_uri_get_port(uri),
                             "", nullptr, nullptr);
    follow->base = base;
    g_free(base);
    g_uri_unref(uri);
    follow->get(authorizeURL, &Follow::onPage);
}

}  // namespace velra::devbackend
