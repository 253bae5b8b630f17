#pragma once
// The hosted-backend client: OAuth sign-in with PKCE, the signed-in session kept in the user
// defaults, sign-out and the account-deletion function. Our own small client over HttpClient,
// speaking the backend's REST API:
//   GET  /auth/v1/authorize?provider=…&redirect_to=…&code_challenge=…&code_challenge_method=s256
//   POST /auth/v1/token?grant_type=pkce           {"auth_code", "code_verifier"}
//   POST /auth/v1/token?grant_type=refresh_token  {"refresh_token"}
//   GET  /auth/v1/user
//   POST /auth/v1/logout?scope=local
//   POST /functions/v1/velra-delete-account
// Every request carries "apikey", and "Authorization: Bearer <access token>" when signed in, and
// times out after kRequestTimeout. Answers arrive on the main loop, never inside the call.
// Tokens, codes and verifiers are never logged or printed.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Task.h"
#include "core/Uuid.h"

namespace velra {

class HttpClient;

enum class OAuthProvider { apple, google };
// The provider's name on the backend ("apple", "google").
const char* providerName(OAuthProvider provider);

// What a sign-in reports when there is no usable backend address.
inline constexpr const char* kNoSignInServiceMessage = "No sign-in service is configured.";

// Where the backend is. The build's values (CMake cache VELRA_BACKEND_URL, VELRA_BACKEND_KEY) are
// replaced by environment variables of the same names when those are set.
struct BackendConfiguration {
    std::string url;  // scheme://host[:port], without a trailing slash
    std::string key;  // the publishable key, sent as "apikey"

    // From the environment, else the build. None when there is no address or it cannot serve:
    // https with a host, or http only to a loopback host (127.0.0.0/8, ::1, localhost).
    static std::optional<BackendConfiguration> current();
    static std::optional<BackendConfiguration> make(std::string_view url, std::string key);

    std::string host() const;
    bool isLoopback() const;
    // "sb-" + the first dot-separated label of the host + "-auth-token".
    std::string sessionStorageKey() const;
    // The session key + "-code-verifier".
    std::string codeVerifierStorageKey() const;
};

// A loopback host name or address.
bool isLoopbackHost(std::string_view host);

struct SessionUser {
    Uuid id;
    double createdAt = 0;                // seconds since 1970
    std::optional<double> lastSignInAt;  // seconds since 1970
    nlohmann::json userMetadata = nlohmann::json::object();

    // The backend's user object; none when it has no UUID id.
    static std::optional<SessionUser> fromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;
};

struct Session {
    std::string accessToken;
    std::string refreshToken;
    double expiresAt = 0;  // seconds since 1970
    SessionUser user;

    // The backend's session object (access_token, refresh_token, expires_at or expires_in, user).
    static std::optional<Session> fromJSON(const nlohmann::json& json, double now);
    nlohmann::json toJSON() const;
    // Expired, or within a few seconds of it.
    bool isExpired(double now) const;
};

// The reply of the account-deletion function: {"deleted": <Boolean>}; other keys are ignored, a
// missing or non-Boolean "deleted" does not decode.
struct VelraDeleteAccountResponse {
    bool deleted = false;
    static std::optional<VelraDeleteAccountResponse> decode(std::string_view json);
    static std::optional<VelraDeleteAccountResponse> fromJSON(const nlohmann::json& json);
};

// The outcome of a client call: a value, or what went wrong in words (the backend's own text when
// its error body gave one).
template <class T>
class AuthResult {
public:
    static AuthResult success(T value) {
        AuthResult r;
        r.value_ = std::move(value);
        return r;
    }
    static AuthResult failure(std::string message) {
        AuthResult r;
        r.error_ = std::move(message);
        return r;
    }
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    // The failure's description; empty on success.
    const std::string& error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};
struct Done {};

// The client's session storage: data values in the standard user defaults. None of its requests
// fails; a key holding anything but data retrieves as none.
struct UserDefaultsLocalStorage {
    void store(const std::string& key, const std::vector<std::uint8_t>& value) const;
    std::optional<std::vector<std::uint8_t>> retrieve(const std::string& key) const;
    void remove(const std::string& key) const;
};

class SupabaseClient {
public:
    static constexpr double kRequestTimeout = 30;
    // Largest answer body read (sessions and error bodies are a few KiB).
    static constexpr std::size_t kMaxBodyBytes = 1 << 20;

    template <class T>
    using Completion = std::function<void(AuthResult<T>)>;

    // Without a configuration every call fails with kNoSignInServiceMessage and sends nothing.
    explicit SupabaseClient(std::optional<BackendConfiguration> configuration);
    SupabaseClient(std::optional<BackendConfiguration> configuration, HttpClient& http);
    ~SupabaseClient();
    SupabaseClient(const SupabaseClient&) = delete;
    SupabaseClient& operator=(const SupabaseClient&) = delete;

    const std::optional<BackendConfiguration>& configuration() const { return configuration_; }

    // The provider's sign-in page on the backend, at once. Stores a fresh code verifier (replacing
    // any earlier one); its challenge goes into the address. Fails, storing nothing, without a
    // configuration.
    AuthResult<std::string> signInAddress(OAuthProvider provider, const std::string& redirectTo);

    // Exchanges an authorisation code with the stored verifier. On success the session is stored
    // and the verifier removed; on failure both stay as they were. No stored verifier fails
    // without a request.
    void exchangeCodeForSession(const std::string& authCode, Completion<Session> done);
    CallbackAwaiter<AuthResult<Session>> exchangeCodeForSession(const std::string& authCode);

    // The stored session. An expired one is refreshed once, stored, and confirmed with a user
    // request. Fails when there is no stored session or it cannot be made usable.
    void session(Completion<Session> done);
    CallbackAwaiter<AuthResult<Session>> session();

    // Local sign-out: the stored session and verifier are removed first, then the backend is told
    // (scope=local). Completes (failing when the backend could not be told) after the request;
    // the local state is gone whatever the outcome.
    void signOut(Completion<Done> done);
    CallbackAwaiter<AuthResult<Done>> signOut();

    // Invokes "velra-delete-account" for the signed-in user and decodes its reply. Fails on no
    // session, a status outside 200-299 or a reply that does not decode. When the reply is lost
    // (transport failure or time-out), one user request decides: a user the backend no longer
    // knows counts as {"deleted": true}; anything else fails with the original error.
    void deleteAccount(Completion<VelraDeleteAccountResponse> done);
    CallbackAwaiter<AuthResult<VelraDeleteAccountResponse>> deleteAccount();

    // The stored session as it is, without any request (none when absent or unreadable).
    std::optional<Session> storedSession() const;

private:
    struct Impl;
    std::optional<BackendConfiguration> configuration_;
    std::unique_ptr<Impl> impl_;
};

// The one shared holder of the configured client, made on first use on the main thread.
class SupabaseManager {
public:
    static SupabaseManager& shared();
    // Forgets the shared instance so the next shared() reads the configuration again. Tests only.
    static void resetSharedForTesting();
    // Makes the next shared() use this client (tests: a client on another HttpClient).
    static void setSharedClientForTesting(std::unique_ptr<SupabaseClient> client);

    SupabaseClient& client() { return *client_; }

    explicit SupabaseManager(std::unique_ptr<SupabaseClient> client) : client_(std::move(client)) {}

private:
    std::unique_ptr<SupabaseClient> client_;
};

}  // namespace velra
