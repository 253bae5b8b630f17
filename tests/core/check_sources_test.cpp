// tools/check-sources, which the test command runs first: it must name every file with code our
// compilers get wrong, and none of the valid look-alikes; and every include that runs up the floors.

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

struct FloorCase {
    const char* file;  // under the fixture's src/
    const char* code;
    const char* listed;  // what the report says of it; none: not named at all
};

// The real folders' floors, as the check has them: core is lowest, ui below web, app highest.
const FloorCase kFloorCases[] = {
    {"ui/Climbs.h", "#pragma once\n#include \"core/Task.h\"\n#include \"app/AppDelegate.h\"\n",
     "src/ui/Climbs.h:3: ui (floor 3) includes app/AppDelegate.h (floor 14)"},
    {"core/OneUp.cpp", "#include \"platform/X11Window.h\"\n",
     "src/core/OneUp.cpp:1: core (floor 1) includes platform/X11Window.h (floor 2)"},
    {"updates/engine/Deep.cpp", "#include \"updates/engine/UpdateEngine.h\"\n#include \"recents/RecentsLayout.h\"\n",
     "src/updates/engine/Deep.cpp:2: updates (floor 8) includes recents/RecentsLayout.h"},
    {"nowhere/Lost.h", "#include \"core/Task.h\"\n", "src/nowhere/Lost.h: the folder nowhere is on no floor"},
    {"home/Down.cpp", "#include \"home/FreeHomeView.h\"\n#include \"recents/RecentsLayout.h\"\n#include <gtkmm.h>\n"
                      "// #include \"app/AppDelegate.h\"\n#include \"version.h\"\n", nullptr},
    {"viewer/Excepted.cpp", "#include \"app/AppDelegate.h\"\n", nullptr},
};

TEST(CheckSources, NamesEveryIncludeThatRunsUpTheFloorsSaveTheListedExceptions) {
    const auto folder = testing::testHome() / "floors";
    for (const auto& fixture : kFloorCases) {
        const auto path = folder / "src" / fixture.file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << fixture.code;
    }
    const auto exceptions = folder / "exceptions";
    std::ofstream(exceptions) << "# accepted for now\nsrc/viewer/Excepted.cpp -> app/AppDelegate.h\n"
                              << "src/viewer/Gone.cpp -> app/AppDelegate.h\n";

    const std::string script = (testing::sourceDir() / "tools/check-sources").string();
    const std::string target = (folder / "src").string();
    const char* argv[] = {"perl", script.c_str(), target.c_str(), nullptr};
    gchar** env = g_environ_setenv(g_get_environ(), "VELRA_FLOOR_EXCEPTIONS", exceptions.c_str(), TRUE);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                             &status, &error))
        << (error ? error->message : "");
    g_strfreev(env);
    const std::string report = err ? err : "";
    g_free(out);
    g_free(err);
    EXPECT_FALSE(g_spawn_check_wait_status(status, nullptr)) << report;
    for (const auto& fixture : kFloorCases) {
        if (fixture.listed)
            EXPECT_NE(report.find(fixture.listed), std::string::npos) << fixture.file << "\n" << report;
        else
            EXPECT_EQ(report.find(std::string("src/") + fixture.file), std::string::npos) << fixture.file << "\n" << report;
    }
    // The exception that still occurs is counted; the one whose file has gone is not.
    EXPECT_NE(report.find("floors: 1 up-includes accepted"), std::string::npos) << report;
}

}  // namespace
}  // namespace velra
