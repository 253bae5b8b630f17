// What a profile image import costs at its largest: a 4096 × 4096 JPEG photo read from its header,
// decoded, encoded as PNG and written atomically into the profile folder, against ImageMagick's
// `convert` turning the same file into a PNG in the same run (goal: within 1.5× of it). The ratio
// is the counter "vs_convert" of the import.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

#include "account/ProfileImageImport.h"
#include "core/Files.h"
#include "core/Image.h"

// Two manually timed benchmarks work on one generated photo, which is built on first use inside a
// temporary folder of this process. The reference benchmark is registered first, so it runs first
// and leaves its mean in a shared global. The import benchmark then divides its own mean by that
// value. After both, main deletes the folder with everything in it.
extern char** environ;

using namespace velra;
namespace fs = std::filesystem;

namespace {

// Created on the first call only; the process id in the name keeps two concurrent runs apart.
const fs::path& workFolder() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("velra-profile-bench-" + std::to_string(::getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// A photo-like picture: smooth colour fields with fine grain, so neither codec has it easy.
const fs::path& sourceJPEG() {
    // Both benchmarks ask for the file before their loops, so drawing and encoding it never enter
    // a measured time.
    static const fs::path file = [] {
        constexpr int side = 4096;
        std::vector<std::uint32_t> px(std::size_t(side) * side);
        // The fixed seed repeats the same grain from run to run, which keeps the results
        // comparable.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> grain(-6, 6);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const double u = double(x) / side, v = double(y) / side;
                auto channel = [&](double base) {
                    // A value outside 0 to 255 would spill into the neighbouring channel when
                    // packed below. Red peaks near 128 + 100 + 6 = 234, so the present constants
                    // stay inside.
                    return std::uint32_t(std::clamp(int(base) + grain(rng), 0, 255));
                };
                const std::uint32_t r = channel(128 + 100 * std::sin(u * 6.3));
                const std::uint32_t g = channel(128 + 90 * std::cos(v * 4.1 + u));
                const std::uint32_t b = channel(80 + 120 * u * v);
                px[std::size_t(y) * side + x] = 0xFF000000 | r << 16 | g << 8 | b;
            }
        auto jpeg = codec::encodeJPEG(*Image::fromPixels(side, side, std::move(px)), 92);
        const fs::path f = workFolder() / "photo.jpg";
        files::writeAtomically(f, std::span<const std::uint8_t>(*jpeg));
        return f;
    }();
    return file;
}

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool runConvert(const fs::path& in, const fs::path& out) {
    // Local copies, because the argument array needs mutable characters that live until the spawn
    // returns.
    std::string a = in.string(), b = out.string();
    char* argv[] = {const_cast<char*>("convert"), a.data(), b.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "convert", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    // Waiting here makes the measured time cover the whole conversion, process start included.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Stays 0 until the reference has completed, for instance when a filter leaves it out.
double convertSeconds = 0;

void BM_ConvertReference(benchmark::State& state) {
    const fs::path in = sourceJPEG();
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const fs::path out = workFolder() / "convert.png";
        bool ok = false;
        const double s = secondsOf([&] { ok = runConvert(in, out); });
        if (!ok) {
            state.SkipWithError("ImageMagick convert is not available");
            return;
        }
        state.SetIterationTime(s);
        total += s;
        ++runs;
        // Deleted after the time is taken, so each run writes a new file.
        fs::remove(out);
    }
    convertSeconds = total / std::max(runs, 1);
}
BENCHMARK(BM_ConvertReference)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProfileImport(benchmark::State& state) {
    const fs::path in = sourceJPEG();
    const fs::path folder = workFolder() / "Profile";
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        ProfileImageImportResult result;
        const double s = secondsOf([&] { result = importProfileImageFile(in, folder); });
        // Checked before the result's file is dereferenced below.
        if (result.outcome != ProfileImageImportOutcome::saved) {
            state.SkipWithError("the import failed");
            return;
        }
        state.SetIterationTime(s);
        total += s;
        ++runs;
        fs::remove(*result.file);
    }
    const double mean = total / std::max(runs, 1);
    // Means of 600 ms and 400 ms give 1.5; without a reference the counter is left out.
    if (convertSeconds > 0) state.counters["vs_convert"] = mean / convertSeconds;
}
BENCHMARK(BM_ProfileImport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With an error code, a failed removal does not throw at exit.
    std::error_code ec;
    fs::remove_all(workFolder(), ec);
    return 0;
}
