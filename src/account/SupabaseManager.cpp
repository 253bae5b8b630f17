/*
 * Signs a user in with the backend over HTTP and keeps the session in the user defaults. A sign-in
 * has two halves: signInAddress stores a verifier and returns the page to open, then
 * exchangeCodeForSession trades the returned code and that verifier for a session. The later calls
 * begin from the stored session and refresh, revoke or use it. Requests go through send, which
 * turns the HTTP answer into a Reply, and the results reach the caller as an AuthResult, with a
 * message on failure. The shared manager is made on first use and holds one client.
 */
#include "account/SupabaseManager.h"

#include <glib.h>

#include <chrono>
#include <cmath>

#include "account/Pkce.h"
#include "core/JsonNesting.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/Text.h"
#include "core/UserDefaults.h"
#include "web/HttpClient.h"

namespace velra {

namespace {

// Expiry times are Unix seconds kept across runs of the program, so they need the wall clock; a
// steady clock has no fixed starting point to compare them with.
double wallClockNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A session this close to its end is refreshed rather than used.
constexpr double kExpiryMargin = 10;

std::optional<double> parseISO8601(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    // The null means there is no default time zone: a text that names no zone of its own fails to
    // parse instead of being taken as local time.
    GDateTime* time = g_date_time_new_from_iso8601(value.get_ref<const std::string&>().c_str(), nullptr);
    if (!time) return std::nullopt;
    const double seconds = static_cast<double>(g_date_time_to_unix(time)) + g_date_time_get_microsecond(time) / 1e6;
    g_date_time_unref(time);
    return seconds;
}

std::string formatISO8601(double seconds) {
    // Rounds down, not towards zero, so the fraction added below is not negative: 12.25 is 12 s
    // plus 250000 µs, and -0.25 is -1 s plus 750000 µs.
    const double whole = std::floor(seconds);
    GDateTime* base = g_date_time_new_from_unix_utc(static_cast<gint64>(whole));
    if (!base) return {};
    GDateTime* time = g_date_time_add(base, static_cast<GTimeSpan>(std::llround((seconds - whole) * 1e6)));
    g_date_time_unref(base);
    gchar* text = g_date_time_format_iso8601(time);
    g_date_time_unref(time);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// A missing member, one of another type and a value that is no object all read as empty, so
// callers can pass any reply body, even a discarded one.
std::string stringMember(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The session as it is stored, or none when it would not read back: a user's metadata sits a
// level deeper in the stored session than in the user reply that brought it.
std::optional<std::vector<std::uint8_t>> storedFormOf(const Session& session) {
    std::string text = session.toJSON().dump();
    // Checked on writing because storedSession parses with a nesting limit: a session that fails
    // here would be stored and then never read again.
    if (!jsonNestingWithin(text, kJsonNestingLimit)) return std::nullopt;
    return bytesOf(text);
}

// Nothing reserved is let through, so a colon becomes %3A and an ampersand in the value cannot end
// the query parameter early.
std::string escaped(const std::string& text) {
    gchar* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string result = e;
    g_free(e);
    return result;
}

// One answer of the backend.
struct Reply {
    HttpResponse::Outcome outcome = HttpResponse::Outcome::failed;
    int status = 0;
    nlohmann::json body;  // discarded when the body is not JSON
    std::string transportError;
    std::vector<std::string> secrets;  // what the request carried that no message may repeat

    // Tells "no answer arrived" from "the answer was no". deleteAccount depends on it: only a lost
    // reply leaves open whether the server did the work.
    bool lost() const {
        return outcome == HttpResponse::Outcome::failed || outcome == HttpResponse::Outcome::timedOut;
    }
    bool succeeded() const { return outcome == HttpResponse::Outcome::completed && status >= 200 && status < 300; }

    // What went wrong, in words: the error body's own text when it has one, made fit for the one
    // line it is printed and logged on (the server's text may hold anything, at any length).
    std::string errorMessage() const { return untrustedText(redacted(rawErrorMessage()), kErrorMessageLimit); }
    // Applied after redaction, so a secret that the limit would cut in half is still matched
    // whole.
    static constexpr std::size_t kErrorMessageLimit = 300;

    std::string rawErrorMessage() const {
        if (outcome != HttpResponse::Outcome::completed)
            return transportError.empty() ? "The sign-in service could not be reached." : transportError;
        // The first name with text wins, so {"error": "x", "error_description": "y"} gives "y".
        // With none of them, or a body that is no JSON object, the status has to do.
        for (const char* name : {"error_description", "msg", "message", "error"}) {
            std::string text = stringMember(body, name);
            if (!text.empty()) return text;
        }
        return "The sign-in service answered with status " + std::to_string(status) + ".";
    }

    // Messages are printed and logged: a backend that echoes a code or token must not get it there.
    std::string redacted(std::string text) const {
        for (const auto& secret : secrets) {
            // Replacing a string this short would garble ordinary words, and an empty one would
            // match at every position.
            if (secret.size() < 4) continue;
            for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
                text.replace(at, secret.size(), "[redacted]");
        }
        return text;
    }
    std::string errorCode() const { return stringMember(body, "error_code"); }
};

}  // namespace

// The result goes straight into the provider parameter of the authorize address.
const char* providerName(OAuthProvider provider) { return provider == OAuthProvider::apple ? "apple" : "google"; }

// ---- Records ----

std::optional<SessionUser> SessionUser::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    // Only the id is required. An unreadable creation time or metadata of another type leaves the
    // field at its default, and the user is still accepted.
    auto id = Uuid::parse(stringMember(json, "id"));
    if (!id) return std::nullopt;
    SessionUser user;
    user.id = *id;
    if (auto created = parseISO8601(json.value("created_at", nlohmann::json()))) user.createdAt = *created;
    user.lastSignInAt = parseISO8601(json.value("last_sign_in_at", nlohmann::json()));
    auto metadata = json.find("user_metadata");
    if (metadata != json.end() && metadata->is_object()) user.userMetadata = *metadata;
    return user;
}

nlohmann::json SessionUser::toJSON() const {
    nlohmann::json json{{"id", text::lowercased(id.toString())},
                        {"created_at", formatISO8601(createdAt)},
                        {"user_metadata", userMetadata}};
    if (lastSignInAt) json["last_sign_in_at"] = formatISO8601(*lastSignInAt);
    return json;
}

std::optional<Session> Session::fromJSON(const nlohmann::json& json, double now) {
    if (!json.is_object()) return std::nullopt;
    Session session;
    session.accessToken = stringMember(json, "access_token");
    session.refreshToken = stringMember(json, "refresh_token");
    // Both tokens are needed: one is the bearer of later requests, the other is all that session
    // has to renew it.
    if (session.accessToken.empty() || session.refreshToken.empty()) return std::nullopt;
    auto expiresAt = json.find("expires_at");
    auto expiresIn = json.find("expires_in");
    // The absolute time wins over the relative one. With expires_in of 3600 and now at 1000, the
    // session ends at 4600. The stored form has expires_at, so reading it back later does not push
    // the end forward.
    if (expiresAt != json.end() && expiresAt->is_number()) session.expiresAt = expiresAt->get<double>();
    else if (expiresIn != json.end() && expiresIn->is_number()) session.expiresAt = now + expiresIn->get<double>();
    else return std::nullopt;
    auto user = SessionUser::fromJSON(json.value("user", nlohmann::json()));
    if (!user) return std::nullopt;
    session.user = std::move(*user);
    return session;
}

// Uses the member names of the server's reply, so Session::fromJSON reads both a reply and the
// stored copy.
nlohmann::json Session::toJSON() const {
    return {{"access_token", accessToken},
            {"token_type", "bearer"},
            {"refresh_token", refreshToken},
            {"expires_at", expiresAt},
            {"user", user.toJSON()}};
}

// A session ending at 4600 is still used at 4590, when exactly 10 seconds are left, and counts as
// expired right after.
bool Session::isExpired(double now) const { return expiresAt - now < kExpiryMargin; }

std::optional<VelraDeleteAccountResponse> VelraDeleteAccountResponse::decode(std::string_view text) {
    return fromJSON(parseJsonWithin(text));
}

std::optional<VelraDeleteAccountResponse> VelraDeleteAccountResponse::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto it = json.find("deleted");
    // Only a real boolean counts: 1 or "true" gives none, which deleteAccount reports as an
    // unreadable reply and not as a deletion.
    if (it == json.end() || !it->is_boolean()) return std::nullopt;
    return VelraDeleteAccountResponse{it->get<bool>()};
}

// ---- Storage ----

void UserDefaultsLocalStorage::store(const std::string& key, const std::vector<std::uint8_t>& value) const {
    UserDefaults::standard().setData(key, value);
}

std::optional<std::vector<std::uint8_t>> UserDefaultsLocalStorage::retrieve(const std::string& key) const {
    return UserDefaults::standard().dataValue(key);
}

void UserDefaultsLocalStorage::remove(const std::string& key) const { UserDefaults::standard().remove(key); }

// ---- Client ----

struct SupabaseClient::Impl {
    // Held by reference, so the HTTP client has to outlive this one.
    HttpClient& http;
    UserDefaultsLocalStorage storage;
    // Its token goes with each request. It ends together with the client, and send then drops
    // answers still on their way.
    Lifetime lifetime;

    explicit Impl(HttpClient& h) : http(h) {}
};

SupabaseClient::SupabaseClient(std::optional<BackendConfiguration> configuration)
    : SupabaseClient(std::move(configuration), HttpClient::shared()) {}

SupabaseClient::SupabaseClient(std::optional<BackendConfiguration> configuration, HttpClient& http)
    : configuration_(std::move(configuration)), impl_(std::make_unique<Impl>(http)) {}

// Defined here, where Impl is complete, since the unique_ptr needs its full type to delete it.
SupabaseClient::~SupabaseClient() = default;

namespace {

// Answers on a later turn, like every answer that needed no request.
template <class T>
void answerLater(SupabaseClient::Completion<T> done, AuthResult<T> result) {
    // Keeps the caller's order the same with and without a request: done does not run before the
    // call has returned. The post carries only the callback and the result, nothing of the client.
    Scheduler::main().post(0, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

struct Call {
    std::string method = "GET";
    std::string pathAndQuery;
    std::optional<nlohmann::json> body;
    std::string bearer;
    // Values to strike from error messages; listing one here does not send it.
    std::vector<std::string> secrets;  // besides the bearer
};

// The one way out to the backend. A call without a bearer carries only the API key, and the
// content type is set only when there is a body. The bearer is added to the secrets here, so
// callers list just the others.
void send(HttpClient& http, const BackendConfiguration& configuration, const Lifetime& lifetime, Call call,
          std::function<void(Reply)> done) {
    HttpRequest request;
    request.url = configuration.url + call.pathAndQuery;
    request.method = call.method;
    request.timeout = SupabaseClient::kRequestTimeout;
    request.maxBodyBytes = SupabaseClient::kMaxBodyBytes;
    request.headers = {{"apikey", configuration.key}, {"Accept", "application/json"}};
    if (!call.bearer.empty()) request.headers.emplace_back("Authorization", "Bearer " + call.bearer);
    if (call.body) {
        request.body = call.body->dump();
        request.contentType = "application/json;charset=UTF-8";
    }
    std::vector<std::string> secrets = std::move(call.secrets);
    if (!call.bearer.empty()) secrets.push_back(call.bearer);
    http.send(std::move(request), [done = std::move(done), secrets = std::move(secrets),
                                   alive = lifetime.token()](HttpResponse response) {
        // The callbacks use the client through a plain pointer, so none may run once it is gone.
        // In that case done is not called at all.
        if (!alive) return;
        Reply reply;
        // Travels with the reply because errorMessage is asked for later, when the request itself
        // is gone.
        reply.secrets = secrets;
        reply.outcome = response.outcome;
        reply.status = response.status;
        reply.transportError = response.error;
        // Deeper than any reply of the backend nests: discarded, so the call fails as for a body
        // that is no JSON.
        reply.body = parseJsonWithin(std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
        done(std::move(reply));
    });
}

}  // namespace

AuthResult<std::string> SupabaseClient::signInAddress(OAuthProvider provider, const std::string& redirectTo) {
    if (!configuration_) return AuthResult<std::string>::failure(kNoSignInServiceMessage);
    const std::string verifier = pkce::makeCodeVerifier();
    // There is one slot for the verifier: a second call overwrites the first, and from then on
    // only the code from the newer page can be exchanged. It is stored, not kept in memory, so the
    // callback can also arrive in a later run.
    impl_->storage.store(configuration_->codeVerifierStorageKey(), bytesOf(verifier));
    return AuthResult<std::string>::success(configuration_->url + "/auth/v1/authorize?provider=" +
                                            providerName(provider) + "&redirect_to=" + escaped(redirectTo) +
                                            "&code_challenge=" + pkce::codeChallenge(verifier) +
                                            "&code_challenge_method=s256");
}

// May return an expired session; session checks for that itself. Data that no longer parses counts
// as no session.
std::optional<Session> SupabaseClient::storedSession() const {
    if (!configuration_) return std::nullopt;
    auto bytes = impl_->storage.retrieve(configuration_->sessionStorageKey());
    if (!bytes) return std::nullopt;
    auto json = parseJsonWithin(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return Session::fromJSON(json, wallClockNow());
}

void SupabaseClient::exchangeCodeForSession(const std::string& authCode, Completion<Session> done) {
    if (!configuration_) return answerLater(std::move(done), AuthResult<Session>::failure(kNoSignInServiceMessage));
    const std::string verifierKey = configuration_->codeVerifierStorageKey();
    auto stored = impl_->storage.retrieve(verifierKey);
    // A code is worthless without the verifier whose challenge opened the page, so this fails
    // before any request is made.
    if (!stored || stored->empty())
        return answerLater(std::move(done), AuthResult<Session>::failure("No sign-in is in progress on this computer."));
    const std::string verifier = textOf(*stored);
    Call call{"POST", "/auth/v1/token?grant_type=pkce", nlohmann::json{{"auth_code", authCode}, {"code_verifier", verifier}}, "",
              {authCode, verifier}};
    send(impl_->http, *configuration_, impl_->lifetime, std::move(call),
         [this, verifier, done = std::move(done)](Reply reply) {
             // The failure paths leave the verifier stored; it is removed only after the session
             // has been saved.
             if (!reply.succeeded()) return done(AuthResult<Session>::failure(reply.errorMessage()));
             auto session = Session::fromJSON(reply.body, wallClockNow());
             const auto stored = session ? storedFormOf(*session) : std::nullopt;
             if (!stored) return done(AuthResult<Session>::failure("The sign-in service sent a session that could not be read."));
             impl_->storage.store(configuration_->sessionStorageKey(), *stored);
             // A sign-in started meanwhile has a verifier of its own: leave that one.
             const std::string verifierKey = configuration_->codeVerifierStorageKey();
             auto current = impl_->storage.retrieve(verifierKey);
             if (current && textOf(*current) == verifier) impl_->storage.remove(verifierKey);
             done(AuthResult<Session>::success(std::move(*session)));
         });
}

// Wraps the callback form for co_await. If the client goes while the request runs, send drops the
// answer and resume is not called, so keep the client alive while waiting.
CallbackAwaiter<AuthResult<Session>> SupabaseClient::exchangeCodeForSession(const std::string& authCode) {
    return awaitCallback<AuthResult<Session>>(
        [this, authCode](std::function<void(AuthResult<Session>)> resume) { exchangeCodeForSession(authCode, resume); });
}

// Answers from storage while the stored session is good. Otherwise it makes two requests in a row,
// refresh and then confirm, and writes to storage only at the end, once both have succeeded.
void SupabaseClient::session(Completion<Session> done) {
    if (!configuration_) return answerLater(std::move(done), AuthResult<Session>::failure(kNoSignInServiceMessage));
    auto stored = storedSession();
    if (!stored) return answerLater(std::move(done), AuthResult<Session>::failure("No one is signed in."));
    if (!stored->isExpired(wallClockNow())) return answerLater(std::move(done), AuthResult<Session>::success(*stored));

    // Refreshed once, then confirmed with the user it belongs to.
    const std::string usedRefreshToken = stored->refreshToken;
    Call refresh{"POST", "/auth/v1/token?grant_type=refresh_token", nlohmann::json{{"refresh_token", usedRefreshToken}}, "",
                 {usedRefreshToken}};
    send(impl_->http, *configuration_, impl_->lifetime, std::move(refresh),
         [this, usedRefreshToken, done = std::move(done)](Reply reply) mutable {
             if (!reply.succeeded()) return done(AuthResult<Session>::failure(reply.errorMessage()));
             auto session = Session::fromJSON(reply.body, wallClockNow());
             if (!session) return done(AuthResult<Session>::failure("The sign-in service sent a session that could not be read."));
             // Built before the session is moved into the callback below, because it needs a copy
             // of the new access token. The refresh token is not sent, only listed for redaction.
             Call confirm{"GET", "/auth/v1/user", std::nullopt, session->accessToken, {session->refreshToken}};
             send(impl_->http, *configuration_, impl_->lifetime, std::move(confirm),
                  [this, usedRefreshToken, session = std::move(*session), done = std::move(done)](Reply reply) mutable {
                      if (!reply.succeeded()) return done(AuthResult<Session>::failure(reply.errorMessage()));
                      auto user = SessionUser::fromJSON(reply.body);
                      // The user has to be the one the refresh named; another id fails the call
                      // and leaves the stored session as it was.
                      if (!user || user->id != session.user.id)
                          return done(AuthResult<Session>::failure("The sign-in service sent a user that could not be read."));
                      // The confirmed record replaces the one from the refresh reply, so this is
                      // the metadata that gets stored and returned.
                      session.user = std::move(*user);
                      const auto stored = storedFormOf(session);
                      if (!stored)
                          return done(AuthResult<Session>::failure("The sign-in service sent a user that could not be read."));
                      // A sign-out (or another sign-in) while this ran wins: nothing comes back.
                      auto current = storedSession();
                      // The refresh token serves as the mark of the session this call began with.
                      // If the stored one is gone or carries another token, writing now would undo
                      // the newer state.
                      if (!current || current->refreshToken != usedRefreshToken)
                          return done(AuthResult<Session>::failure("No one is signed in."));
                      impl_->storage.store(configuration_->sessionStorageKey(), *stored);
                      done(AuthResult<Session>::success(std::move(session)));
                  });
         });
}

CallbackAwaiter<AuthResult<Session>> SupabaseClient::session() {
    return awaitCallback<AuthResult<Session>>(
        [this](std::function<void(AuthResult<Session>)> resume) { session(resume); });
}

void SupabaseClient::signOut(Completion<Done> done) {
    if (!configuration_) return answerLater(std::move(done), AuthResult<Done>::failure(kNoSignInServiceMessage));
    // Read before the removal below, since telling the backend still takes the access token.
    auto stored = storedSession();
    // Gone here first: a backend that cannot be told must not keep us signed in.
    impl_->storage.remove(configuration_->sessionStorageKey());
    // Also ends a sign-in that is waiting for its callback: without the verifier its code can no
    // longer be exchanged.
    impl_->storage.remove(configuration_->codeVerifierStorageKey());
    if (!stored) return answerLater(std::move(done), AuthResult<Done>::success({}));
    Call call{"POST", "/auth/v1/logout?scope=local", std::nullopt, stored->accessToken, {stored->refreshToken}};
    send(impl_->http, *configuration_, impl_->lifetime, std::move(call), [done = std::move(done)](Reply reply) {
        // A failure here only means the backend did not confirm; on this computer the user is
        // signed out either way.
        done(reply.succeeded() ? AuthResult<Done>::success({}) : AuthResult<Done>::failure(reply.errorMessage()));
    });
}

CallbackAwaiter<AuthResult<Done>> SupabaseClient::signOut() {
    return awaitCallback<AuthResult<Done>>([this](std::function<void(AuthResult<Done>)> resume) { signOut(resume); });
}

// Does not touch the stored session, whatever the answer: clearing it is left to the caller, for
// instance with signOut.
void SupabaseClient::deleteAccount(Completion<VelraDeleteAccountResponse> done) {
    using Result = AuthResult<VelraDeleteAccountResponse>;
    if (!configuration_) return answerLater(std::move(done), Result::failure(kNoSignInServiceMessage));
    auto stored = storedSession();
    if (!stored) return answerLater(std::move(done), Result::failure("No one is signed in."));
    const std::string token = stored->accessToken;
    Call call{"POST", "/functions/v1/velra-delete-account", std::nullopt, token, {}};
    send(impl_->http, *configuration_, impl_->lifetime, std::move(call),
         [this, token, done = std::move(done)](Reply reply) mutable {
             if (reply.succeeded()) {
                 // A success can still say that nothing was deleted, so callers have to look at
                 // the value inside the result and not only at its success.
                 auto decoded = VelraDeleteAccountResponse::fromJSON(reply.body);
                 if (!decoded) return done(Result::failure("The account deletion reply could not be read."));
                 return done(Result::success(*decoded));
             }
             // Any answer that did arrive is final, a refusal included, and the check below is
             // skipped.
             if (!reply.lost()) return done(Result::failure(reply.errorMessage()));
             // The reply was lost, not refused: the deletion may have happened. Ask once who we are.
             Call check{"GET", "/auth/v1/user", std::nullopt, token, {}};
             send(impl_->http, *configuration_, impl_->lifetime, std::move(check),
                  [original = reply.errorMessage(), done = std::move(done)](Reply reply) {
                      // The check has to have been answered, and the answer has to be that this
                      // user no longer exists. If it fails too, or the user is still there, the
                      // deletion is not claimed.
                      const bool unknownUser =
                          reply.outcome == HttpResponse::Outcome::completed &&
                          (reply.status == 404 || reply.errorCode() == "user_not_found");
                      // Reports the message of the deletion request, taken before the check, since
                      // that is the call the caller made.
                      done(unknownUser ? Result::success(VelraDeleteAccountResponse{true}) : Result::failure(original));
                  });
         });
}

CallbackAwaiter<AuthResult<VelraDeleteAccountResponse>> SupabaseClient::deleteAccount() {
    return awaitCallback<AuthResult<VelraDeleteAccountResponse>>(
        [this](std::function<void(AuthResult<VelraDeleteAccountResponse>)> resume) { deleteAccount(resume); });
}

// ---- Shared holder ----

namespace {
// Held in a pointer so that tests can throw the manager away and have shared build another.
std::unique_ptr<SupabaseManager>& sharedManager() {
    static std::unique_ptr<SupabaseManager> manager;
    return manager;
}
std::unique_ptr<SupabaseClient>& nextClientForTesting() {
    static std::unique_ptr<SupabaseClient> client;
    return client;
}
}  // namespace

SupabaseManager& SupabaseManager::shared() {
    auto& manager = sharedManager();
    if (!manager) {
        // Taking the client empties the slot, so a test's client serves one manager; after a reset
        // the next one is built from the current configuration.
        auto client = std::move(nextClientForTesting());
        if (!client) client = std::make_unique<SupabaseClient>(BackendConfiguration::current());
        manager = std::make_unique<SupabaseManager>(std::move(client));
    }
    return *manager;
}

// Destroys the manager, so references obtained from shared earlier must not be used afterwards.
void SupabaseManager::resetSharedForTesting() {
    sharedManager().reset();
    nextClientForTesting().reset();
}

void SupabaseManager::setSharedClientForTesting(std::unique_ptr<SupabaseClient> client) {
    // The old manager goes first: shared looks at the waiting client only when there is no
    // manager, and would otherwise keep returning the one it has.
    sharedManager().reset();
    nextClientForTesting() = std::move(client);
}

}  // namespace velra
