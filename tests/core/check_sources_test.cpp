// tools/check-sources, which the test command runs first: it must name every file with code our
// compilers get wrong, and none of the valid look-alikes; and every include that runs up the floors.
// The build itself refuses the includes it can see (cmake/Floors.cmake).

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"

namespace velra {
namespace {

struct Snippet {
    const char* name;  // "bad…" must be listed, "good…" must not
    const char* code;
};

// The outcome of one child process. A program that could not be started is reported the same way,
// with the reason as its output, so a failing expectation can print it.
struct Ran {
    bool succeeded;
    std::string output;  // stderr, then stdout
};

// Runs a program to its end and collects what it printed. The first argument is the program,
// looked up in PATH, and no shell is involved, so paths with spaces need no quoting. A null env
// lets the child inherit this process's environment.
Ran run(const std::vector<std::string>& args, gchar** env = nullptr) {
    // These pointers borrow the text of args, which outlives the blocking call below. The array
    // must end in a null pointer, as g_spawn_sync finds its length that way.
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), env, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                      &status, &error)) {
        Ran failed{false, std::string("could not start ") + args.front() + ": " + error->message};
        g_error_free(error);
        return failed;
    }
    // The wait status is not the exit code itself. GLib's check turns it into a verdict: exit code
    // 0 succeeds, while another code or death by a signal does not.
    Ran ran{g_spawn_check_wait_status(status, nullptr) != FALSE, std::string(err ? err : "") + (out ? out : "")};
    // GLib hands both buffers to the caller, so they are freed once their text has been copied
    // into ran.
    g_free(out);
    g_free(err);
    return ran;
}

// Writes a fixture file, making the folders above it first, because ofstream creates none. The
// stream is a temporary that closes at the end of its statement, so the text is on file before a
// tool is started on it.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The bad snippets use a structured binding inside a lambda that captures it by name or by
// default, or put co_await in a condition. The good ones look similar but are valid: an
// initialised capture, a parameter or member that merely shares the name, a binding whose scope
// has ended, or the pattern inside a comment or string. The prefix of the name is the expected
// verdict, so a new entry needs one of the two.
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
    // Each snippet gets a file of its own, so the report can be matched to it by file name.
    for (const auto& snippet : kSnippets) std::ofstream(folder / (std::string(snippet.name) + ".cpp")) << snippet.code << "\n";

    const auto ran = run({"perl", (testing::sourceDir() / "tools/check-sources").string(), folder.string()});
    const std::string& report = ran.output;
    // A tool that could not be started gives false here as well. The search for the bad names
    // below is what shows that it ran and read the files.
    EXPECT_FALSE(ran.succeeded) << report;
    for (const auto& snippet : kSnippets) {
        // The slash before the name and the ".cpp:" after it pin down the whole file name, as in
        // "/bad_nested.cpp:", so one name cannot match as part of another.
        const bool listed = report.find(std::string("/") + snippet.name + ".cpp:") != std::string::npos;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the name begins with "bad". Both directions are checked: a missed bad file and a wrongly
        // listed good one fail alike.
        EXPECT_EQ(listed, std::string(snippet.name).rfind("bad", 0) == 0) << snippet.name << "\n" << report;
    }
}

struct FloorCase {
    const char* file;  // under the fixture's src/
    const char* code;
    const char* listed;  // what the report says of it; none: not named at all
};

// The real folders' floors, as CMakeLists.txt declares them: core is lowest, app highest, editor
// and updates stand side by side.
const FloorCase kFloorCases[] = {
    {"ui/Climbs.h", "#pragma once\n#include \"core/Task.h\"\n#include \"app/AppDelegate.h\"\n",
     "src/ui/Climbs.h:3: ui includes app/AppDelegate.h, but ui does not stand on app"},
    {"core/OneUp.cpp", "#include \"platform/X11Window.h\"\n",
     "src/core/OneUp.cpp:1: core includes platform/X11Window.h, but core does not stand on platform"},
    {"updates/engine/Deep.cpp", "#include \"updates/engine/UpdateEngine.h\"\n#include \"recents/RecentsLayout.h\"\n",
     "src/updates/engine/Deep.cpp:2: updates includes recents/RecentsLayout.h, but updates does not stand on recents"},
    {"capture/Angled.cpp", "#include <capture/CaptureModel.h>\n#include <recents/RecentsModel.h>\n",
     "src/capture/Angled.cpp:2: capture includes recents/RecentsModel.h, but capture does not stand on recents"},
    {"capture/shots/Relative.cpp", "#include \"../CaptureModel.h\"\n#include \"../../recents/RecentsModel.h\"\n",
     "src/capture/shots/Relative.cpp:2: capture includes ../../recents/RecentsModel.h, "
     "but capture does not stand on recents"},
    {"editor/Across.cpp", "#include \"account/ProfileModel.h\"\n#include \"updates/UpdateRowModel.h\"\n",
     "src/editor/Across.cpp:2: editor includes updates/UpdateRowModel.h, but editor does not stand on updates"},
    {"nowhere/Lost.h", "#include \"core/Task.h\"\n", "src/nowhere/Lost.h: the folder nowhere is on no floor"},
    {"home/Down.cpp", "#include \"home/FreeHomeView.h\"\n#include \"recents/RecentsLayout.h\"\n#include <gtkmm.h>\n"
                      "#include <sys/stat.h>\n#include <core/Task.h>\n#include \"../ui/VelraShape.h\"\n"
                      "// #include \"app/AppDelegate.h\"\n#include \"version.h\"\n", nullptr},
    {"viewer/Excepted.cpp", "#include \"app/AppDelegate.h\"\n", nullptr},
};

TEST(CheckSources, NamesEveryIncludeThatRunsUpTheFloorsSaveTheListedExceptions) {
    const auto folder = testing::testHome() / "floors";
    // The first folder below src decides the floor, so updates/engine/Deep.cpp counts as updates
    // however deep it lies.
    for (const auto& fixture : kFloorCases) write(folder / "src" / fixture.file, fixture.code);
    const auto exceptions = folder / "exceptions";
    // Each exception pairs a file with the header it may include, and a line starting with # is a
    // remark. The second pair names a file that is not among the fixtures, to show that a stale
    // entry is not counted.
    std::ofstream(exceptions) << "# accepted for now\nsrc/viewer/Excepted.cpp -> app/AppDelegate.h\n"
                              << "src/viewer/Gone.cpp -> app/AppDelegate.h\n";

    // g_get_environ returns a copy and g_environ_setenv takes it over, possibly moving it, so only
    // the returned pointer is valid and needs freeing. The variable reaches the child alone; this
    // process's environment stays as it was.
    gchar** env = g_environ_setenv(g_get_environ(), "VELRA_FLOOR_EXCEPTIONS", exceptions.c_str(), TRUE);
    const auto ran =
        run({"perl", (testing::sourceDir() / "tools/check-sources").string(), (folder / "src").string()}, env);
    g_strfreev(env);
    const std::string& report = ran.output;
    // The accepted include does not turn the run into a success, since the other fixtures still
    // break the floors.
    EXPECT_FALSE(ran.succeeded) << report;
    for (const auto& fixture : kFloorCases) {
        // A null text means that the file must not be named at all. That covers both the permitted
        // includes in home/Down.cpp and the excepted one in viewer/Excepted.cpp.
        if (fixture.listed)
            EXPECT_NE(report.find(fixture.listed), std::string::npos) << fixture.file << "\n" << report;
        else
            EXPECT_EQ(report.find(std::string("src/") + fixture.file), std::string::npos) << fixture.file << "\n" << report;
    }
    // The exception that still occurs is counted; the one whose file has gone is not.
    EXPECT_NE(report.find("floors: 1 up-includes accepted"), std::string::npos) << report;
}

// The build's own check: a small project on the project's floor function, where each library that
// includes a folder it does not stand on, in either form, fails to compile and the others build.
TEST(CheckSources, TheBuildRefusesEveryIncludeOfAFolderThatIsNotAFloorBelow) {
    const auto project = testing::testHome() / "floor-build";
    const auto floors = testing::sourceDir() / "cmake/Floors.cmake";
    // USES names the floors a library stands on. top reaches base only through left and right,
    // across stands on left but not on right, and quoted, angled and excepted stand on base alone.
    // The last three include top/top.h, and only excepted is listed as allowed to.
    write(project / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\nproject(floors CXX)\n"
                                      "include(" + floors.string() + ")\n"
                                      "velra_floor(base)\n"
                                      "velra_floor(left USES base)\n"
                                      "velra_floor(right USES base)\n"
                                      "velra_floor(quoted USES base)\n"
                                      "velra_floor(angled USES base)\n"
                                      "velra_floor(across USES left)\n"
                                      "velra_floor(excepted USES base)\n"
                                      "velra_floor(top USES left right)\n"
                                      "velra_floors_done(${CMAKE_SOURCE_DIR}/exceptions)\n");
    write(project / "exceptions", "src/excepted/Climbs.cpp -> top/top.h\n");
    // Only the folders that some source below includes from need a header.
    for (const char* folder : {"base", "left", "right", "top"})
        write(project / "src" / folder / (std::string(folder) + ".h"),
              "#pragma once\nstruct " + std::string(folder) + " {};\n");
    // The function shares its name with the struct in the header. C++ allows that, the function
    // hiding the struct in plain use.
    write(project / "src/base/Base.cpp", "#include \"base/base.h\"\nint base() { return 1; }\n");
    write(project / "src/left/Left.cpp", "#include <base/base.h>\nint left() { return 1; }\n");
    write(project / "src/right/Right.cpp", "#include \"right/right.h\"\nint right() { return 1; }\n");
    // Both forms, and a floor seen through another (base, through left).
    write(project / "src/top/Top.cpp", "#include \"left/left.h\"\n#include <right/right.h>\n#include \"base/base.h\"\n"
                                       "int top() { return 1; }\n");
    write(project / "src/quoted/Quoted.cpp", "#include \"top/top.h\"\nint quoted() { return 1; }\n");
    write(project / "src/angled/Angled.cpp", "#include <top/top.h>\nint angled() { return 1; }\n");
    write(project / "src/across/Across.cpp", "#include \"right/right.h\"\nint across() { return 1; }\n");
    write(project / "src/excepted/Climbs.cpp", "#include \"top/top.h\"\nint climbs() { return 1; }\n");

    const auto build = project / "build";
    // Configuring has to succeed, because the refusals are expected from the compiler and not from
    // CMake. Ninja is named as the generator since the build below passes it "-k 0", which keeps
    // it going after failures. Without that, the first refused file could stop the build before
    // the others were tried.
    const auto configured = run({"cmake", "-S", project.string(), "-B", build.string(), "-G", "Ninja"});
    ASSERT_TRUE(configured.succeeded) << configured.output;
    // One build of all, so the small units compile side by side.
    const auto built = run({"cmake", "--build", build.string(), "--", "-k", "0"});
    // The build as a whole fails because of the three refused sources, so the good libraries are
    // checked by their archives instead.
    EXPECT_FALSE(built.succeeded) << built.output;
    for (const char* library : {"libvelra_top.a", "libvelra_excepted.a"})
        EXPECT_TRUE(std::filesystem::exists(build / library)) << library << "\n" << built.output;
    const struct {
        const char* file;
        const char* refused;  // the header the compiler cannot find
    } kRefused[] = {
        {"src/quoted/Quoted.cpp:1:", "top/top.h: No such file"},
        {"src/angled/Angled.cpp:1:", "top/top.h: No such file"},
        {"src/across/Across.cpp:1:", "right/right.h: No such file"},
    };
    for (const auto& c : kRefused) {
        // The search text is the end of the path plus the line number, so it matches whatever
        // folder the project lies in.
        const auto at = built.output.find(c.file);
        ASSERT_NE(at, std::string::npos) << c.file << "\n" << built.output;
        // Cuts out the one line of output, so that the missing header must be named for this very
        // file: quoted and angled lack the same header, and one message could otherwise vouch for
        // both. At the end of the output find returns npos, and substr then takes the rest.
        const auto line = built.output.substr(at, built.output.find('\n', at) - at);
        EXPECT_NE(line.find(c.refused), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace velra
