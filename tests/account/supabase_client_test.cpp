// The hosted-backend client against the loopback development backend: configuration and storage
// keys, PKCE, the code exchange, the current session with its refresh, sign-out, the deletion
// function with its lost-reply check, error bodies and time-outs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "AccountTestSupport.h"
#include "account/Pkce.h"
#include "support/LoopbackServer.h"
#include "web/FakeHttpClient.h"

namespace velra {
namespace {

using testing::BackendFixture;
using testing::followInBrowser;
using testing::queryValue;
using testing::waitFor;

// Turns bytes from storage or a request into a string. The tests need this because the code
// verifier is stored as data but is hashed, searched for and compared as text.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Pkce, MatchesTheAppendixBVectorsOfRfc7636) {
    // These 32 octets are 256 bits. At six bits a character that makes 43 characters with no
    // padding, which is the length the encoded form below has.
    const std::uint8_t octets[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96,  125, 216, 173, 187, 186,
                                     22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,   88,  83,  132, 141, 121};
    EXPECT_EQ(pkce::base64URL(octets, sizeof octets), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    // The encoded octets serve as the verifier here. The challenge is computed over those 43
    // characters, not over the 32 raw octets.
    EXPECT_EQ(pkce::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    // A verifier must be new for each sign-in, so two calls in a row may not agree. 43 is again
    // the length that 32 bytes take, and the alphabet ends in '-' and '_' because '+' and '/'
    // would need escaping in an address.
    const std::string a = pkce::makeCodeVerifier(), b = pkce::makeCodeVerifier();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 43u);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);

    // Besides a differing last character, a length difference must count as unequal. "abc" is a
    // prefix of "abcd" and "" is a prefix of "a", so a comparison that stopped at the shorter text
    // would accept both.
    EXPECT_TRUE(pkce::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(pkce::constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(pkce::constantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(pkce::constantTimeEquals("", "a"));
}

TEST(BackendConfiguration, TakesHttpsOrLoopbackHttpAndFormsTheStorageKeysFromTheFirstLabel) {
    struct Case {
        const char* url;
        const char* expected;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://abcdefgh.supabase.co", "https://abcdefgh.supabase.co"},
        {"https://abcdefgh.supabase.co/", "https://abcdefgh.supabase.co"},
        {" http://127.0.0.1:54321 ", "http://127.0.0.1:54321"},
        {"http://localhost:8000", "http://localhost:8000"},
        {"http://[::1]:8000", "http://[::1]:8000"},
        {"http://127.8.9.1", "http://127.8.9.1"},
        {"http://abcdefgh.supabase.co", nullptr},  // tokens must not cross the network in clear
        {"http://10.0.0.2:8000", nullptr},
        {"ftp://abcdefgh.supabase.co", nullptr},
        {"https://abcdefgh.supabase.co?x=1", nullptr},
        {"abcdefgh.supabase.co", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto configuration = BackendConfiguration::make(c.url, "key");
        // A refused case has no configuration to look into, so the loop moves on before the checks
        // that dereference it.
        if (!c.expected) {
            EXPECT_FALSE(configuration) << c.url;
            continue;
        }
        ASSERT_TRUE(configuration) << c.url;
        EXPECT_EQ(configuration->url, c.expected);
    }

    // The two hosts differ after the first label and still share both storage keys. A session
    // stored under one address is therefore found again when the same project is reached under
    // another domain.
    auto a = *BackendConfiguration::make("https://abcdefgh.supabase.co", "k");
    auto b = *BackendConfiguration::make("https://abcdefgh.other.example", "k");
    EXPECT_EQ(a.sessionStorageKey(), "sb-abcdefgh-auth-token");
    EXPECT_EQ(a.codeVerifierStorageKey(), "sb-abcdefgh-auth-token-code-verifier");
    EXPECT_EQ(b.sessionStorageKey(), a.sessionStorageKey());
    EXPECT_EQ(b.codeVerifierStorageKey(), a.codeVerifierStorageKey());
    EXPECT_FALSE(a.isLoopback());
    // A host name counts as loopback too, not just the numeric forms.
    EXPECT_TRUE(BackendConfiguration::make("http://localhost:1", "k")->isLoopback());
}

TEST(BackendConfiguration, TheEnvironmentGivesTheAddressAndKey) {
    // The last argument makes setenv replace a value that is already set. Without it an address
    // from the developer's own environment would win and the test would read that one.
    setenv("VELRA_BACKEND_URL", "https://fromenv.supabase.co", 1);
    setenv("VELRA_BACKEND_KEY", "sb_publishable_fromenv", 1);
    auto configuration = BackendConfiguration::current();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->url, "https://fromenv.supabase.co");
    EXPECT_EQ(configuration->key, "sb_publishable_fromenv");
    // An empty address means no configuration, even though the key is still set at this point.
    setenv("VELRA_BACKEND_URL", "", 1);
    EXPECT_FALSE(BackendConfiguration::current());
    // The environment belongs to the whole process, so leaving either value set would carry it
    // into the tests that run after this one.
    setenv("VELRA_BACKEND_KEY", "", 1);
}

// The storage shares its keys with the other user defaults but reads and writes one kind of value,
// data. The test checks the separation both ways: a string is not returned as data, and data is
// not returned as a string.
TEST(UserDefaultsLocalStorage, KeepsDataOnlyAndForgetsOnRemove) {
    UserDefaultsLocalStorage storage;
    EXPECT_EQ(storage.retrieve("never"), std::nullopt);
    UserDefaults::standard().setString("text", "abc");
    EXPECT_EQ(storage.retrieve("text"), std::nullopt);

    // The zero byte would end a C string early and 0xFF does not occur in valid UTF-8, so these
    // four bytes come back unchanged only if storage treats them as raw data.
    const std::vector<std::uint8_t> bytes{'{', 0, 0xFF, '}'};
    storage.store("k", bytes);
    EXPECT_EQ(storage.retrieve("k"), bytes);
    EXPECT_EQ(UserDefaults::standard().stringValue("k"), std::nullopt);
    storage.remove("k");
    EXPECT_EQ(storage.retrieve("k"), std::nullopt);
    // Removal has to take the key itself away. An empty value left behind would still make
    // hasObject report a session or verifier.
    EXPECT_FALSE(UserDefaults::standard().hasObject("k"));
}

// A client built without a configuration is still usable: its address call returns the error, and
// its asynchronous calls report the same message through their completion, so callers need no
// separate check and no one waits for an answer that never comes.
TEST(SupabaseClient, WithoutAnAddressEveryCallFailsAndNothingIsStored) {
    SupabaseClient client(std::nullopt);
    auto address = client.signInAddress(OAuthProvider::google, "com.lomex.velra://login-callback");
    EXPECT_FALSE(address);
    EXPECT_EQ(address.error(), kNoSignInServiceMessage);
    auto exchanged = waitFor<Session>([&](auto done) { client.exchangeCodeForSession("code", done); });
    ASSERT_TRUE(exchanged);
    EXPECT_EQ(exchanged->error(), kNoSignInServiceMessage);
    auto session = waitFor<Session>([&](auto done) { client.session(done); });
    ASSERT_TRUE(session);
    EXPECT_EQ(session->error(), kNoSignInServiceMessage);
    // The defaults file stays empty, so signInAddress did not save a verifier for a sign-in that
    // cannot start.
    EXPECT_EQ(testing::defaultsFileText(), "");
}

// The fake HTTP client records each request and keeps its completion until the test runs it, so
// the request can be inspected first and the reply can then be built from the values that were
// really sent.
TEST(SupabaseClient, AnErrorTextNeverRepeatsTheCodeOrVerifierItWasSent) {
    testing::FakeHttpClient http;
    SupabaseClient client(BackendConfiguration::make("https://abc.supabase.co", "key"), http);
    // This call is needed for its side effect: it stores the verifier that the exchange below
    // reads. Its returned address is not used.
    client.signInAddress(OAuthProvider::google, "com.lomex.velra://login-callback");
    // The key is written out here rather than taken from the configuration; "abc" is the first
    // label of the host above.
    const std::string verifier = text(*UserDefaults::standard().dataValue("sb-abc-auth-token-code-verifier"));
    std::optional<AuthResult<Session>> result;
    client.exchangeCodeForSession("the-code-1234", [&](AuthResult<Session> r) { result = std::move(r); });
    // Indexing into the requests below relies on this check. A failed exchange that sent nothing
    // would leave the list empty.
    ASSERT_EQ(http.requests.size(), 1u);
    const HttpRequest& request = http.requests[0];
    EXPECT_EQ(request.url, "https://abc.supabase.co/auth/v1/token?grant_type=pkce");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeout, SupabaseClient::kRequestTimeout);
    EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{{"auth_code", "the-code-1234"}, {"code_verifier", verifier}}));
    EXPECT_EQ(request.headers.front(), (std::pair<std::string, std::string>{"apikey", "key"}));

    // The reply quotes both secrets, as a server might when it explains a refusal. Each is
    // replaced on its own and the words around them stay, so the message is still of use in a log.
    const std::string echo = nlohmann::json{{"msg", "code the-code-1234 with " + verifier + " refused"}}.dump();
    http.completions[0](testing::FakeHttpClient::answer(400, {echo.begin(), echo.end()}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), "code [redacted] with [redacted] refused");
}

// The service's error text is printed and logged on one line: escape sequences, made-up log lines
// and a 100 kB text reach neither as they came.
TEST(SupabaseClient, AnErrorTextIsOneShortLineWithItsControlCharactersEscaped) {
    testing::FakeHttpClient http;
    SupabaseClient client(BackendConfiguration::make("https://abc.supabase.co", "key"), http);
    client.signInAddress(OAuthProvider::google, "com.lomex.velra://login-callback");
    struct Case {
        std::string sent;
        std::string told;
    };
    // "told" is the start of the expected text. The escape byte and the line ends become visible
    // escapes, and so do U+2028, a line separator, and U+202E, which reverses the direction of
    // text and could make a message read as something else. The last case is about length: 100,000
    // characters come in, and at least the first 300 must survive.
    const Case cases[] = {
        {"bad \x1b[31mred\x1b[0m code", "bad \\x1b[31mred\\x1b[0m code"},
        {"refused\nvelra[General] error: made up\r\n", "refused\\nvelra[General] error: made up\\r\\n"},
        {"a\u2028b \u202egnp", "a\\u{2028}b \\u{202e}gnp"},
        {std::string(100000, 'x'), std::string(300, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told.substr(0, 40));
        std::optional<AuthResult<Session>> result;
        // Both lists are emptied so that index 0 is the request of this round. One signInAddress
        // before the loop is enough for all four rounds, because a refused exchange leaves the
        // verifier in storage.
        http.requests.clear();
        http.completions.clear();
        client.exchangeCodeForSession("the-code-1234", [&](AuthResult<Session> r) { result = std::move(r); });
        ASSERT_EQ(http.completions.size(), 1u);
        const std::string body = nlohmann::json{{"error_description", c.sent}}.dump();
        http.completions[0](testing::FakeHttpClient::answer(400, {body.begin(), body.end()}));
        ASSERT_TRUE(result);
        const std::string error = result->error();
        // Comparing just the beginning leaves the client free to add something after a shortened
        // text. The limit of 400 below bounds the whole, so at most 100 bytes can follow the 300
        // kept in the last case.
        EXPECT_EQ(error.substr(0, c.told.size()), c.told);
        EXPECT_EQ(error.find_first_of("\n\r\x1b"), std::string::npos) << error;
        EXPECT_LE(error.size(), 400u);
    }
}

// Replies nested far deeper than any the backend sends (arrays 100,000 deep, 200 kB, under the
// body cap) once overflowed the stack while they were copied or printed. Each call now fails as
// for a reply that does not read, stores nothing, and the process lives on; a reply nested as
// deep as the limit still reads.
TEST(SupabaseClientOnLoopback, RepliesNestedDeeperThanTheLimitFailTheCallAndStoreNothing) {
    testing::LoopbackServer server;
    const auto configuration = *BackendConfiguration::make(server.url(""), "key");
    SupabaseClient client(configuration);
    const std::string userID = "6f1c2b4a-1d2e-4f00-8a00-00000000abcd";
    // For example, a depth of 3 gives [[[]]]. The text is valid JSON at any depth, so a refusal is
    // due to nesting and not to syntax.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // A user whose metadata holds `metadata`: the reply nests three levels more.
    auto user = [&](const std::string& metadata) {
        // A user on its own adds two levels around the metadata: the user object and
        // user_metadata.
        return R"({"id":")" + userID + R"(","created_at":"2024-05-01T10:00:00Z","user_metadata":{"deep":)" + metadata + "}}";
    };
    // The session object adds one level around the user. That difference between three and two
    // levels is what the case of depth 62 in the user reply depends on.
    auto session = [&](const std::string& metadata) {
        return R"({"access_token":"access-new","refresh_token":"refresh-new","expires_in":3600,"user":)" + user(metadata) + "}";
    };
    // Writes a session straight into storage, without a sign-in, so the test can choose when it
    // expires. Its user has the id that the served replies carry, and its tokens end in "old" so
    // that they can be told from served ones.
    auto store = [&](double expiresAt) {
        Session stored;
        stored.accessToken = "access-old";
        stored.refreshToken = "refresh-old";
        stored.expiresAt = expiresAt;
        stored.user.id = *Uuid::parse(userID);
        const std::string json = stored.toJSON().dump();
        UserDefaults::standard().setData(configuration.sessionStorageKey(), {json.begin(), json.end()});
    };
    // Sets what the server gives for a path. The test calls it again for the same path whenever
    // the next step needs another reply.
    auto answer = [&](const std::string& path, std::string body, int status = 200) {
        testing::LoopbackServer::Response response;
        response.status = status;
        response.contentType = "application/json";
        response.body = std::move(body);
        server.set(path, std::move(response));
    };
    const double now = static_cast<double>(std::time(nullptr));
    const std::string deep = nested(100000);
    // Confirms the size of 200 kB: a larger text could be refused for its length, and the test
    // would then say nothing about depth.
    ASSERT_EQ(deep.size(), 200000u);

    // The code exchange.
    struct ExchangeCase {
        int depth;
        bool reads;
    };
    // The limit is 64 levels. With the three levels around the metadata, 61 makes 64 and reads,
    // while 62 makes 65 and fails. The third case is far beyond it, where recursion would exhaust
    // the stack.
    for (const ExchangeCase c : {ExchangeCase{61, true}, ExchangeCase{62, false}, ExchangeCase{100000, false}}) {
        SCOPED_TRACE(c.depth);
        // Each round starts with no session, so that a stored one can only come from this round,
        // and with a new verifier, because the successful first round used up its own.
        UserDefaults::standard().remove(configuration.sessionStorageKey());
        client.signInAddress(OAuthProvider::google, "com.lomex.velra://login-callback");
        answer("/auth/v1/token", session(nested(c.depth)));
        auto exchanged = waitFor<Session>([&](auto done) { client.exchangeCodeForSession("code", done); });
        ASSERT_TRUE(exchanged);
        EXPECT_EQ(exchanged->ok(), c.reads) << exchanged->error();
        EXPECT_EQ(client.storedSession().has_value(), c.reads);
        if (c.reads) {
            // Reading the metadata back from storage shows that the deepest accepted session
            // survives being written and parsed again, not just the first parse.
            EXPECT_EQ(client.storedSession()->user.userMetadata["deep"].dump(), nested(c.depth));
        } else {
            EXPECT_EQ(exchanged->error(), "The sign-in service sent a session that could not be read.");
            // The verifier is kept when the reply cannot be read; it is removed once a session has
            // been taken.
            EXPECT_TRUE(UserDefaults::standard().hasObject(configuration.codeVerifierStorageKey()));
        }
    }

    // The refresh of an expired session, and the user that confirms it: the stored session stays.
    store(now - 60);
    // The stored session expired a minute ago, so asking for the current one has to go to the
    // token endpoint and meets the deep reply there.
    answer("/auth/v1/token", session(deep));
    auto refreshed = waitFor<Session>([&](auto done) { client.session(done); });
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->error(), "The sign-in service sent a session that could not be read.");
    // The refresh now gets a session that reads, so a failure in the loop below comes from the
    // user request that follows it.
    answer("/auth/v1/token", session("1"));
    // 62 deep reads as a reply of its own, but not once it sits inside the stored session: taking
    // it would leave a session that no later launch reads.
    for (const int depth : {62, 100000}) {
        SCOPED_TRACE(depth);
        // As a bare user, 62 makes 64 levels and would read. Inside a session it makes 65, one
        // over the limit.
        answer("/auth/v1/user", user(nested(depth)));
        auto confirmed = waitFor<Session>([&](auto done) { client.session(done); });
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(confirmed->error(), "The sign-in service sent a user that could not be read.");
        ASSERT_TRUE(client.storedSession());
        // The refresh itself succeeded and brought "access-new", yet the old token is still
        // stored: the refreshed session is not written until the user has been confirmed. This
        // also lets the second round start from the same expired session.
        EXPECT_EQ(client.storedSession()->accessToken, "access-old");
    }

    // The deletion function, answering in time or with an error status.
    store(now + 3600);
    // The session stored just before has an hour left, so the deletion call can use it without a
    // refresh.
    answer("/functions/v1/velra-delete-account", deep);
    auto deleted = waitFor<VelraDeleteAccountResponse>([&](auto done) { client.deleteAccount(done); });
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->error(), "The account deletion reply could not be read.");
    // With an error status the client looks for a message in the body. This body is too deep to
    // read, so the text falls back to the status number.
    answer("/functions/v1/velra-delete-account", R"({"msg":)" + deep + "}", 500);
    auto refused = waitFor<VelraDeleteAccountResponse>([&](auto done) { client.deleteAccount(done); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error(), "The sign-in service answered with status 500.");
    // Two calls made two requests: an unreadable reply does not make the client send the deletion
    // again.
    EXPECT_EQ(server.hits("/functions/v1/velra-delete-account"), 2);

    EXPECT_FALSE(VelraDeleteAccountResponse::decode(R"({"deleted":true,"x":)" + deep + "}"));
    // The object around the value adds one level, so 60 makes 61, which is within the limit. The
    // unknown key "x" is ignored.
    EXPECT_EQ(VelraDeleteAccountResponse::decode(R"({"deleted":true,"x":)" + nested(60) + "}")->deleted, true);
}

using SupabaseClientOnBackend = BackendFixture;

TEST_F(SupabaseClientOnBackend, TheSignInAddressCarriesTheChallengeOfTheStoredVerifier) {
    // The redirect address has a query of its own. It must be escaped inside the sign-in address,
    // or its state would be cut off or read as a parameter of the outer query; the check of
    // redirect_to below expects it back whole.
    auto address = client().signInAddress(OAuthProvider::apple, "com.lomex.velra://login-callback?state=abc");
    ASSERT_TRUE(address) << address.error();
    auto url = Url::parse(address.value());
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), "/auth/v1/authorize");
    auto verifier = UserDefaults::standard().dataValue(configuration.codeVerifierStorageKey());
    ASSERT_TRUE(verifier);
    EXPECT_EQ(queryValue(address.value(), "provider"), "apple");
    EXPECT_EQ(queryValue(address.value(), "redirect_to"), "com.lomex.velra://login-callback?state=abc");
    // The challenge is computed again from the verifier in storage, which ties the address to the
    // value that the later exchange will send.
    EXPECT_EQ(queryValue(address.value(), "code_challenge"), pkce::codeChallenge(text(*verifier)));
    EXPECT_EQ(queryValue(address.value(), "code_challenge_method"), "s256");
    // The verifier itself never leaves.
    EXPECT_EQ(address.value().find(text(*verifier)), std::string::npos);

    // A new sign-in replaces the verifier.
    client().signInAddress(OAuthProvider::google, "com.lomex.velra://login-callback");
    // One verifier is kept at a time, so starting a second sign-in makes the code of the first one
    // useless: its challenge no longer matches what is stored.
    EXPECT_NE(UserDefaults::standard().dataValue(configuration.codeVerifierStorageKey()), verifier);
}

TEST_F(SupabaseClientOnBackend, ACodeIsExchangedOnceWithTheVerifierAndTheSessionIsKeptAsData) {
    // The metadata mixes strings with a number, so the comparison of the stored metadata below
    // also covers values that are not text.
    backend.setProviderUser("google", 1700000000, 1700000090,
                            {{"full_name", "Robin Example"}, {"picture", "https://example.com/p.png"}, {"age", 3}});
    auto address = client().signInAddress(OAuthProvider::google, "com.lomex.velra://login-callback?state=s1");
    auto callback = followInBrowser(address.value());
    ASSERT_TRUE(callback);
    // The state in the redirect address comes back unchanged beside the code, which lets a caller
    // match a callback to the sign-in it started.
    EXPECT_EQ(queryValue(*callback, "state"), "s1");
    auto code = queryValue(*callback, "code");
    ASSERT_TRUE(code);

    auto session = waitFor<Session>([&](auto done) { client().exchangeCodeForSession(*code, done); });
    // The wait gives an empty optional when no answer came in time, so that is tested before the
    // result inside it.
    ASSERT_TRUE(session && session->ok()) << (session ? session->error() : "no answer");
    const Session& s = session->value();
    EXPECT_EQ(s.user.id, backend.providerUser("google")->id);
    EXPECT_EQ(s.user.createdAt, 1700000000);
    EXPECT_EQ(s.user.userMetadata["full_name"], "Robin Example");
    EXPECT_TRUE(s.user.lastSignInAt);  // the sign-in just now
    EXPECT_TRUE(backend.acceptsAccessToken(s.accessToken));

    // Stored as data; the verifier is spent.
    auto& defaults = UserDefaults::standard();
    EXPECT_TRUE(defaults.dataValue(configuration.sessionStorageKey()));
    EXPECT_FALSE(defaults.hasObject(configuration.codeVerifierStorageKey()));
    // This session is parsed from storage, so the comparisons below check that writing it as JSON
    // and reading it back loses neither the tokens nor the user.
    auto stored = client().storedSession();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accessToken, s.accessToken);
    EXPECT_EQ(stored->user.id, s.user.id);
    EXPECT_EQ(stored->user.userMetadata, s.user.userMetadata);
    EXPECT_EQ(stored->user.createdAt, s.user.createdAt);

    // Without a verifier nothing is sent.
    const int exchanges = backend.counts().pkceExchange;
    // The first exchange removed the verifier, so this call fails on the client. The unchanged
    // exchange count proves that the backend did not refuse it.
    auto again = waitFor<Session>([&](auto done) { client().exchangeCodeForSession(*code, done); });
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->ok());
    EXPECT_EQ(backend.counts().pkceExchange, exchanges);
}

TEST_F(SupabaseClientOnBackend, RefusedExchangesGiveTheBackendsTextAndKeepTheVerifier) {
    auto address = client().signInAddress(OAuthProvider::google, "com.lomex.velra://login-callback");
    auto code = queryValue(*followInBrowser(address.value()), "code");
    const auto verifierKey = configuration.codeVerifierStorageKey();
    // A copy is kept because the next step overwrites the stored verifier and a later one puts it
    // back.
    const auto verifier = *UserDefaults::standard().dataValue(verifierKey);

    // A wrong verifier spends the code.
    UserDefaults::standard().setData(verifierKey, {'x', 'y'});
    auto wrong = waitFor<Session>([&](auto done) { client().exchangeCodeForSession(*code, done); });
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->error(), "code challenge does not match previously saved code verifier");
    UserDefaults::standard().setData(verifierKey, verifier);
    // The right verifier is in place again, so this refusal is about the code, which the failed
    // attempt has used up.
    auto replayed = waitFor<Session>([&](auto done) { client().exchangeCodeForSession(*code, done); });
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->error(), "invalid flow state, no valid flow state found");
    // Neither refusal removed the verifier, and neither left a session behind.
    EXPECT_EQ(UserDefaults::standard().dataValue(verifierKey), verifier);
    EXPECT_FALSE(UserDefaults::standard().hasObject(configuration.sessionStorageKey()));

    // A wrong key is refused by the gateway, in its own words.
    SupabaseClient wrongKey(BackendConfiguration::make(backend.url(), "sb_publishable_wrong"));
    // The code can be any text because the key is refused before it is looked at. A verifier is
    // still stored from the steps above; without one the request would not be sent.
    auto refused = waitFor<Session>([&](auto done) { wrongKey.exchangeCodeForSession("whatever", done); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error(), "Invalid API key");
}

// Signs the client in through the backend.
Session signIn(SupabaseClient& client, const char* provider = "google") {
    // Any name other than "apple" signs in with Google. The call also stores the verifier that the
    // exchange two steps below needs, so the order matters.
    auto address = client.signInAddress(std::string(provider) == "apple" ? OAuthProvider::apple : OAuthProvider::google,
                                        "com.lomex.velra://login-callback");
    auto code = queryValue(*followInBrowser(address.value()), "code");
    auto session = waitFor<Session>([&](auto done) { client.exchangeCodeForSession(*code, done); });
    EXPECT_TRUE(session && session->ok());
    return session->value();
}

TEST_F(SupabaseClientOnBackend, TheCurrentSessionIsTheStoredOneUntilItExpiresThenRefreshedOnceAndConfirmed) {
    // With nothing stored the call still answers, with an error.
    auto none = waitFor<Session>([&](auto done) { client().session(done); });
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->ok());

    const Session first = signIn(client());
    // The counts are copied before the call, and their being unchanged afterwards shows that a
    // valid session is answered from storage without a request.
    const auto before = backend.counts();
    auto current = waitFor<Session>([&](auto done) { client().session(done); });
    ASSERT_TRUE(current && current->ok());
    EXPECT_EQ(current->value().accessToken, first.accessToken);
    EXPECT_EQ(backend.counts().refresh, before.refresh);
    EXPECT_EQ(backend.counts().user, before.user);

    // Tokens that come expired: the next read refreshes once and asks for the user once.
    backend.options().accessTokenLifetime = -60;
    // The valid session is dropped so that the next sign-in stores one whose token expired a
    // minute before it was issued.
    UserDefaults::standard().remove(configuration.sessionStorageKey());
    const Session expired = signIn(client());
    // The moment of expiry itself already counts as expired.
    EXPECT_TRUE(expired.isExpired(expired.expiresAt));
    // The lifetime is set back before the refresh; otherwise the refreshed token would come
    // expired as well.
    backend.options().accessTokenLifetime = 3600;
    const auto beforeRefresh = backend.counts();
    auto refreshed = waitFor<Session>([&](auto done) { client().session(done); });
    ASSERT_TRUE(refreshed && refreshed->ok()) << (refreshed ? refreshed->error() : "");
    EXPECT_NE(refreshed->value().accessToken, expired.accessToken);
    EXPECT_EQ(refreshed->value().user.id, expired.user.id);
    // One refresh and one user request, no more: the new session is confirmed with the backend
    // before it is returned and stored.
    EXPECT_EQ(backend.counts().refresh, beforeRefresh.refresh + 1);
    EXPECT_EQ(backend.counts().user, beforeRefresh.user + 1);
    EXPECT_EQ(client().storedSession()->accessToken, refreshed->value().accessToken);

    // A refresh token that was used already is refused in the backend's words; the stored
    // session stays as it was.
    Session stale = *client().storedSession();
    // An expiry of 0 forces a refresh, and the refresh token put in next is the one spent by the
    // refresh above.
    stale.expiresAt = 0;
    stale.refreshToken = expired.refreshToken;
    auto staleJSON = stale.toJSON().dump();
    UserDefaults::standard().setData(configuration.sessionStorageKey(), {staleJSON.begin(), staleJSON.end()});
    auto refused = waitFor<Session>([&](auto done) { client().session(done); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error(), "Invalid Refresh Token: Refresh Token Not Found");
    EXPECT_EQ(client().storedSession()->refreshToken, expired.refreshToken);
}

TEST_F(SupabaseClientOnBackend, SignOutForgetsTheSessionFirstEvenWhenTheBackendCannotBeTold) {
    const Session session = signIn(client());
    // Starting another sign-in leaves a verifier in storage beside the session, so the checks
    // below can show that sign-out removes both.
    client().signInAddress(OAuthProvider::apple, "com.lomex.velra://login-callback");  // a started sign-in
    auto result = waitFor<Done>([&](auto done) { client().signOut(done); });
    ASSERT_TRUE(result && result->ok()) << (result ? result->error() : "");
    EXPECT_FALSE(backend.acceptsAccessToken(session.accessToken));
    EXPECT_EQ(backend.counts().logout, 1);
    EXPECT_FALSE(UserDefaults::standard().hasObject(configuration.sessionStorageKey()));
    EXPECT_FALSE(UserDefaults::standard().hasObject(configuration.codeVerifierStorageKey()));

    // A backend that is gone: the call fails, the local session is gone all the same.
    signIn(client());
    // Only the address changes, to a port where nothing listens. The host stays on loopback and
    // gives the same storage keys, so the new client finds the session that the other one stored,
    // as the assertion below confirms.
    auto closed = configuration;
    closed.url = "http://127.0.0.1:9";
    SupabaseClient unreachable(closed);
    ASSERT_TRUE(unreachable.storedSession());
    std::optional<AuthResult<Done>> answer;
    // The callback form is used instead of waitFor because waitFor would run the event loop.
    // Storage can then be checked right after the call returns, before any network result is in.
    unreachable.signOut([&](AuthResult<Done> r) { answer = std::move(r); });
    EXPECT_FALSE(UserDefaults::standard().hasObject(configuration.sessionStorageKey()));  // before any answer
    testing::pumpUntil([&] { return answer.has_value(); });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok());
}

TEST_F(SupabaseClientOnBackend, TheDeletionFunctionsRepliesAndTheLostReplyCheck) {
    using devbackend::DeleteReply;
    struct Case {
        DeleteReply reply;
        std::optional<bool> deleted;  // none: the call fails
        std::string error;
        bool timesOut = false;
    };
    // The two cases that time out look alike to the client at first. With hang the user still
    // exists, so the time-out is reported; with lostAfterDeleting the user is gone, which proves
    // the deletion and turns the time-out into a success.
    const Case cases[] = {
        {DeleteReply::deleted, true, ""},
        {DeleteReply::notDeleted, false, ""},
        {DeleteReply::noKey, std::nullopt, "The account deletion reply could not be read."},
        {DeleteReply::serverError, std::nullopt, "The account could not be deleted."},
        {DeleteReply::hang, std::nullopt, "The request timed out", true},
        {DeleteReply::lostAfterDeleting, true, "", true},  // the user check finds no such user
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reply));
        // Each case needs its own session and an existing user, since an earlier case may have
        // deleted both. The reply is chosen after the sign-in.
        UserDefaults::standard().remove(configuration.sessionStorageKey());
        backend.setProviderUser("google", 1700000000);
        signIn(client());
        backend.deleteReply = c.reply;
        const auto before = backend.counts();

        // The virtual clock is installed once the sign-in is over. From here on the request's
        // time-out moves when the test advances the clock, so no case waits for it in real time.
        VirtualScheduler clock;
        ScopedMainScheduler scope(clock);
        std::optional<AuthResult<VelraDeleteAccountResponse>> answer;
        client().deleteAccount([&](auto r) { answer = std::move(r); });
        if (c.timesOut) {
            // The clock may not move before the backend has received the request. If it did, the
            // time-out could come before the deletion, and the user check would still find the
            // user.
            ASSERT_TRUE(testing::pumpUntil([&] { return backend.counts().deleteFunction > before.deleteFunction; }, &clock));
            // A tenth of a second before the limit there must be no answer yet. The short pump
            // gives a premature one the chance to arrive, and the last tenth then reaches the
            // limit exactly.
            clock.advance(SupabaseClient::kRequestTimeout - 0.1);
            testing::pumpFor(0.05);
            EXPECT_FALSE(answer);
            clock.advance(0.1);
        }
        ASSERT_TRUE(testing::pumpUntil([&] { return answer.has_value(); }, &clock));
        // This asks whether an answer is expected at all, not whether it is true. The notDeleted
        // case holds false and still belongs in this branch, because the call succeeds and reports
        // that nothing was deleted.
        if (c.deleted) {
            ASSERT_TRUE(answer->ok()) << answer->error();
            EXPECT_EQ(answer->value().deleted, *c.deleted);
        } else {
            EXPECT_EQ(answer->error(), c.error);
        }
        // Only a lost reply asks who we are, and only once.
        EXPECT_EQ(backend.counts().user, before.user + (c.timesOut ? 1 : 0));
        // The deletion is sent once in each case, also after a time-out; the client asks for the
        // user instead of repeating it.
        EXPECT_EQ(backend.counts().deleteFunction, before.deleteFunction + 1);
    }
}

}  // namespace
}  // namespace velra

namespace velra {
namespace {

// The awaitable forms, as account actions use them from a task.
Task signOutAndReadTheSession(SupabaseClient& client, std::vector<std::string>& outcome) {
    // Each co_await suspends the task until the client has answered, so the four calls run
    // strictly in order and each one sees the storage as the previous one left it.
    auto session = co_await client.session();
    outcome.push_back(session ? "session " + session.value().user.id.toString() : "no session: " + session.error());
    auto signedOut = co_await client.signOut();
    outcome.push_back(signedOut ? "signed out" : "sign-out failed: " + signedOut.error());
    auto after = co_await client.session();
    outcome.push_back(after ? "session" : "no session: " + after.error());
    // By now the session is gone, so the deletion has no account to act for and fails with the
    // same message as the session read before it.
    auto deletion = co_await client.deleteAccount();
    outcome.push_back(deletion ? "deleted" : "not deleted: " + deletion.error());
}

TEST_F(SupabaseClientOnBackend, TheAwaitableFormsAnswerInATask) {
    const Session session = signIn(client());
    std::vector<std::string> outcome;
    // The task keeps references to the client and to the outcome list, so both must outlive it.
    // Both do here, because the test waits for it to finish before reading the list.
    Task task = signOutAndReadTheSession(client(), outcome);
    ASSERT_TRUE(testing::pumpUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(outcome, (std::vector<std::string>{"session " + session.user.id.toString(), "signed out",
                                                 "no session: No one is signed in.",
                                                 "not deleted: No one is signed in."}));
}

}  // namespace
}  // namespace velra
