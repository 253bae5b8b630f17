// The hosted backend's replies, through the client itself on an HTTP client that answers with the
// input: the code exchange, the refresh with the user that confirms it, and the deletion function.
// Whatever comes back, a call that succeeds stored a session that reads back as the one it gave,
// a call that fails left the stored session and the verifier as they were and says why without
// repeating a token, and the deletion's answer is what its body says.
//
// Input: one byte choosing the call, one the status, then the body (for the refresh, the token
// reply and the user reply, split at the first NUL).

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "account/SupabaseManager.h"
#include "core/JsonNesting.h"
#include "core/UserDefaults.h"
#include "web/HttpClient.h"

using namespace velra;

namespace {

// Keeps each request's completion for the input to answer.
struct ScriptedHttp final : HttpClient {
    std::vector<HttpRequest> requests;
    std::vector<Completion> completions;
    HttpRequestHandle send(HttpRequest request, Completion done) override {
        requests.push_back(std::move(request));
        completions.push_back(std::move(done));
        return HttpRequestHandle(std::make_shared<HttpRequestHandle::State>());
    }
    bool answer(std::size_t index, int status, std::string_view body) {
        if (completions.size() <= index) return false;
        HttpResponse response;
        response.outcome = HttpResponse::Outcome::completed;
        response.status = status;
        response.body.assign(body.begin(), body.end());
        completions[index](std::move(response));
        return true;
    }
};

const BackendConfiguration& configuration() {
    static const BackendConfiguration c = *BackendConfiguration::make("https://fuzz.supabase.co", "key");
    return c;
}

ScriptedHttp& http() {
    static ScriptedHttp h;
    return h;
}

SupabaseClient& client() {
    static SupabaseClient c(configuration(), http());
    return c;
}

const std::string kUserID = "0b7c1c5e-7a5b-4b7e-9f59-3d2c6f1e8a10";
const std::string kCode = "auth-code-0123456789";

void storeSession(double expiresAt) {
    Session s;
    s.accessToken = "access-token-stored-0123";
    s.refreshToken = "refresh-token-stored-0123";
    s.expiresAt = expiresAt;
    s.user.id = *Uuid::parse(kUserID);
    const std::string json = s.toJSON().dump();
    UserDefaults::standard().setData(configuration().sessionStorageKey(), {json.begin(), json.end()});
}

std::optional<std::vector<std::uint8_t>> stored(const std::string& key) { return UserDefaults::standard().dataValue(key); }

// A session as the client hands it out is the one it reads back from storage.
void checkKept(const Session& given) {
    auto kept = client().storedSession();
    FUZZ_CHECK(kept);
    FUZZ_CHECK(kept->accessToken == given.accessToken && kept->refreshToken == given.refreshToken);
    FUZZ_CHECK(!given.accessToken.empty() && !given.refreshToken.empty());
    FUZZ_CHECK(kept->user.id == given.user.id);
    FUZZ_CHECK(kept->user.userMetadata == given.user.userMetadata);
    FUZZ_CHECK(std::isfinite(given.expiresAt) && kept->expiresAt == given.expiresAt);
    FUZZ_CHECK(std::abs(kept->user.createdAt - given.user.createdAt) < 1e-3);
    FUZZ_CHECK(kept->user.lastSignInAt.has_value() == given.user.lastSignInAt.has_value());
}

void checkSecretsKept(const std::string& message, const std::vector<std::string>& secrets) {
    FUZZ_CHECK(!message.empty());
    for (const auto& secret : secrets) FUZZ_CHECK(message.find(secret) == std::string::npos);
}

template <class T>
std::optional<AuthResult<T>>& slot() {
    static std::optional<AuthResult<T>> result;
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    setenv("XDG_CONFIG_HOME", (fuzz::scratchFolder() / "config").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static constexpr int kStatuses[] = {200, 201, 204, 299, 300, 400, 401, 403, 404, 500};
    const int call = data[0] % 3;
    const int status = kStatuses[data[1] % std::size(kStatuses)];
    const std::string_view body = fuzz::asText(data + 2, size - 2);
    const bool succeeded = status >= 200 && status < 300;

    auto& defaults = UserDefaults::standard();
    const std::string sessionKey = configuration().sessionStorageKey();
    const std::string verifierKey = configuration().codeVerifierStorageKey();
    defaults.remove(sessionKey);
    defaults.remove(verifierKey);
    http().requests.clear();
    http().completions.clear();

    if (call == 0) {
        // The code exchange.
        client().signInAddress(OAuthProvider::google, "com.lomex.velra://login-callback");
        const auto verifier = stored(verifierKey);
        FUZZ_CHECK(verifier);
        auto& result = slot<Session>();
        result.reset();
        client().exchangeCodeForSession(kCode, [&](AuthResult<Session> r) { result = std::move(r); });
        FUZZ_CHECK(http().answer(0, status, body));
        fuzz::drainMainContext();
        FUZZ_CHECK(result);
        const bool readable = succeeded && Session::fromJSON(parseJsonWithin(body), 0).has_value();
        FUZZ_CHECK(result->ok() == readable);
        if (result->ok()) {
            checkKept(result->value());
            FUZZ_CHECK(!defaults.hasObject(verifierKey));
        } else {
            checkSecretsKept(result->error(), {kCode, std::string(verifier->begin(), verifier->end())});
            FUZZ_CHECK(!defaults.hasObject(sessionKey));
            FUZZ_CHECK(stored(verifierKey) == verifier);
        }
    } else if (call == 1) {
        // An expired session: refreshed, then confirmed by its user.
        storeSession(1);
        const auto before = stored(sessionKey);
        const std::size_t split = std::min(body.find('\0'), body.size());
        const std::string_view tokenReply = body.substr(0, split);
        const std::string_view userReply = body.substr(std::min(split + 1, body.size()));
        auto& result = slot<Session>();
        result.reset();
        client().session([&](AuthResult<Session> r) { result = std::move(r); });
        FUZZ_CHECK(http().answer(0, status, tokenReply));
        http().answer(1, 200, userReply);
        fuzz::drainMainContext();
        FUZZ_CHECK(result);
        if (result->ok()) {
            FUZZ_CHECK(succeeded && http().requests.size() == 2);
            checkKept(result->value());
        } else {
            checkSecretsKept(result->error(), {"refresh-token-stored-0123"});
            FUZZ_CHECK(stored(sessionKey) == before);
        }
    } else {
        // The deletion function, answering in time.
        storeSession(4e9);
        auto& result = slot<VelraDeleteAccountResponse>();
        result.reset();
        client().deleteAccount([&](AuthResult<VelraDeleteAccountResponse> r) { result = std::move(r); });
        FUZZ_CHECK(http().answer(0, status, body));
        fuzz::drainMainContext();
        FUZZ_CHECK(result && http().requests.size() == 1);
        const auto decoded = VelraDeleteAccountResponse::decode(body);
        FUZZ_CHECK(result->ok() == (succeeded && decoded.has_value()));
        if (result->ok()) FUZZ_CHECK(result->value().deleted == decoded->deleted);
        else checkSecretsKept(result->error(), {"access-token-stored-0123"});
        FUZZ_CHECK(stored(sessionKey).has_value());
    }
    return 0;
}
