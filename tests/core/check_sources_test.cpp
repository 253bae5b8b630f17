// tools/check-sources, which the test command runs first: it must name every file with code our
// compilers get wrong, and none of the valid look-alikes.

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TestEnvironment.h"

namespace velra {
namespace {

struct Snippet {
    const char* name;  // "bad…" must be listed, "good…" must not
    const char* code;
};

const Snippet kSnippets[] = {
    {"bad_explicit_capture", R"(void f(const std::map<int, int>& m) {
    for (const auto& [key, value] : m) run([&key] { return key; });
})"},
    {"bad_implicit_reference", R"(void f(std::pair<int, int> p) {
    auto [a, b] = p;
    auto g = [&] { return a + 1; };
})"},
    {"bad_copy_with_trailing_type", R"(void f(std::pair<int, int> p) {
    auto [a, b] = p;
    auto g = [=]() mutable -> int { return b; };
})"},
    {"bad_loop_without_braces", R"(void f(const std::map<int, int>& m) {
    for (auto& [k, v] : m)
        each([&](int x) { return x + v; });
})"},
    {"bad_if_initialiser", R"(void f(std::map<int, int>& m) {
    if (auto [it, isNew] = m.emplace(1, 2); isNew) {
        later([&] { it->second = 3; });
    }
})"},
    {"bad_nested", R"(void f(const std::map<int, int>& m) {
    for (const auto& [k, v] : m) {
        outer([&] { inner([&] { use(k); }); });
    }
})"},
    // Split so that no scan of this file takes the fixture for code of its own.
    {"bad_co_await_condition", R"(Task f() {
    if (co_)" R"(await ready()) co_return;
})"},
    {"good_initialised_capture", R"(void f(std::pair<int, int> p) {
    auto [a, b] = p;
    auto g = [a = a, &b = b] { return a + b; };
})"},
    {"good_parameter_of_that_name", R"(void f(const std::map<int, int>& m) {
    for (const auto& [k, v] : m) each([](int k) { return k; });
})"},
    {"good_member_of_that_name", R"(void f(const std::map<int, int>& m) {
    for (const auto& [k, v] : m) {
        each([&](const Entry& e) { return e.k + e->v + Entry::k; });
    }
})"},
    {"good_subscripts_and_attributes", R"(void f(const std::map<int, int>& m, int* x) {
    for (const auto& [k, v] : m) {
        x[k] = v;
        [[maybe_unused]] int y = x[v];
        delete[] x;
    }
})"},
    {"good_out_of_scope", R"(void f(std::pair<int, int> p, int a) {
    {
        auto [a2, b] = p;
    }
    for (auto& [k, v] : items()) sum += v;
    auto g = [&] { return a + k + v; };
})"},
    {"good_in_comments_and_strings", R"(void f(std::pair<int, int> p) {
    auto [a, b] = p;
    // run([&] { return a; });
    const char* s = "[&] { return b; }";
})"},
};

TEST(CheckSources, NamesEveryFileWithCodeOurCompilersGetWrongAndNoneOfTheValidOnes) {
    const auto folder = testing::testHome() / "check-sources";
    std::filesystem::create_directories(folder);
    for (const auto& snippet : kSnippets) std::ofstream(folder / (std::string(snippet.name) + ".cpp")) << snippet.code << "\n";

    const std::string script = (testing::sourceDir() / "tools/check-sources").string();
    const std::string target = folder.string();
    const char* argv[] = {"perl", script.c_str(), target.c_str(), nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                             &err, &status, &error))
        << (error ? error->message : "");
    const std::string report = err ? err : "";
    g_free(out);
    g_free(err);
    EXPECT_FALSE(g_spawn_check_wait_status(status, nullptr)) << report;
    for (const auto& snippet : kSnippets) {
        const bool listed = report.find(std::string("/") + snippet.name + ".cpp:") != std::string::npos;
        EXPECT_EQ(listed, std::string(snippet.name).rfind("bad", 0) == 0) << snippet.name << "\n" << report;
    }
}

}  // namespace
}  // namespace velra
