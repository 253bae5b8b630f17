// What an export costs at its largest (wall time, and processor time and peak resident set from
// wait4's rusage; the load average printed beside them), in one run:
//   - ten 5120 × 2880 PNG screenshots of real work (pages rendered by WebKit: documentation, photo
//     grids, a code editor; BenchScreens.h), written as the shot writer writes them, some annotated
//     (marker and highlighter strokes with comment cards; one page with blur strokes), exported as
//     one PDF by our writer, against img2pdf given the same PNG files (goal: ours ≥ 4× faster, file
//     no larger, peak memory no more than img2pdf's). The headline (the line starting HEADLINE) is
//     the export as the application runs it, with its libraries loaded: timed inside
//     export_pdf_child, a program of the export's code alone, against img2pdf's whole process,
//     medians of three runs each taken in turns. Secondary lines: the same export as the whole
//     process of a program linking the application (its ~180 libraries loaded first), and the
//     pages rendered whole and compressed again (the way every page went before). Then each page
//     of our PDF rasterised by pdftoppm and compared with our own rendering of the page, directly
//     and as pdftoppm draws that rendering as one image (a table of differences);
//   - one flattened page exported as PNG and as JPEG (92) against ImageMagick's `convert` from a
//     raw RGBA dump of the same pixels (goal: faster; PNG at most 10 % larger).
// Run: build/bench/export_bench

#include <spawn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <algorithm>
#include <thread>
#include <string>
#include <vector>

#include "BenchScreens.h"
#include "ExportBenchPages.h"
#include "capture/ShotDelivery.h"
#include "core/Files.h"
#include "core/Image.h"
#include "export/VelraEditorExportCanvas.h"
#include "export/VelraExportOutput.h"
#include "export/VelraExportPDF.h"

extern char** environ;

using namespace velra;
namespace fs = std::filesystem;

namespace {

const char* self() { return "/proc/self/exe"; }

using bench::kHeight;
using bench::kPages;
using bench::kWidth;

// Beside the benchmark executables: the screenshots stay from run to run; the outputs go.
const fs::path& work() {
    static const fs::path folder = [] {
        fs::path f = bench::benchScreensFolder().parent_path() / "export-work";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

fs::path shotFile(int i) { return bench::exportShotFile(work(), i); }

bool makeShots() {
    std::vector<std::uint8_t> png;
    for (int i = 0; i < kPages; ++i) {
        // Made again when its screen was (a kept one not fully drawn is rendered again).
        const fs::path screenFile = bench::benchScreenFile(static_cast<bench::BenchScreen>(i % 3), kWidth, kHeight, i);
        if (screenFile.empty()) return false;
        std::error_code error;
        if (fs::exists(shotFile(i)) && fs::last_write_time(shotFile(i), error) >= fs::last_write_time(screenFile, error) && !error)
            continue;
        const ImageRef screen = codec::decodeImageFile(screenFile);
        if (!screen || !encodeShotPNG(*screen, png) || !files::writeAtomically(shotFile(i), std::span<const std::uint8_t>(png)))
            return false;
    }
    return true;
}

bool annotated(int i) { return bench::exportPageAnnotated(i); }
bool blurred(int i) { return bench::exportPageBlurred(i); }
VelraEditorExportCanvas canvas(int i) { return bench::exportPageCanvas(work(), i); }

struct ProcessCost {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system, every thread
    double peakMiB = 0;
    bool ok = false;
};

ProcessCost runProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ProcessCost cost;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return cost;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.peakMiB = double(usage.ru_maxrss) / 1024;
    cost.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

std::uintmax_t sizeOf(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

// ---- The children ----

// Our export of the ten pages, as the editor runs it.
int childOurs(const fs::path& out) {
    std::vector<VelraEditorExportCanvas> canvases;
    for (int i = 0; i < kPages; ++i) canvases.push_back(canvas(i));
    VelraPDFWriteOptions options;
    const auto result = writeGroupedPDF(
        out, kPages,
        [&](int i) {
            // VELRA_BENCH_PAGES=1 shows each page's time.
            const auto start = std::chrono::steady_clock::now();
            timespec c0{}, c1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            auto page = makeExportPDFPage(canvases[std::size_t(i)], options.compressionLevel);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            if (std::getenv("VELRA_BENCH_PAGES"))
                std::fprintf(stderr, "page %d: %.0f ms (%.0f ms of this thread), %zu overlays of %.0f KiB\n", i + 1,
                             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                             (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6,
                             page ? page->overlays.size() : 0, page ? [&] {
                                 std::size_t bytes = 0;
                                 for (const auto& o : page->overlays) bytes += o.image.colour.size() + o.image.alpha.size();
                                 return bytes / 1024.0;
                             }() : 0.0);
            return page;
        },
        [&](int i) { return exportPDFPageCost(canvases[std::size_t(i)]); }, options);
    return result == VelraPDFExportResult::written ? 0 : 1;
}

// Every page decoded, rendered whole and compressed again, as every page went before.
int childRendered(const fs::path& out) {
    VelraPDFWriteOptions options;
    options.pagePixels = [](int) { return std::size_t(kWidth) * kHeight; };
    const auto result = writeGroupedPDF(out, kPages, [&](int i) { return renderAnnotatedImage(canvas(i)); }, options);
    return result == VelraPDFExportResult::written ? 0 : 1;
}

// The flattened pixels of a file: `pixelBytes` 4 (RGBA, alpha ignored) or 3 (RGB).
ImageRef readPixels(const fs::path& path, int pixelBytes, int w, int h, std::size_t offset) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    ::fstat(fd, &info);
    const std::size_t size = std::size_t(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return nullptr;
    const std::size_t count = std::size_t(w) * h;
    ImageRef image;
    if (offset + count * std::size_t(pixelBytes) <= size) {
        std::vector<std::uint32_t> px(count);
        const std::uint8_t* p = static_cast<const std::uint8_t*>(mapped) + offset;
        for (std::size_t i = 0; i < count; ++i, p += pixelBytes)
            px[i] = 0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        image = Image::fromPixels(w, h, std::move(px));
    }
    ::munmap(mapped, size);
    return image;
}

// A binary pixmap (P6, 8-bit) as pdftoppm writes it.
ImageRef readPixmap(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxValue = 0;
    in >> magic >> w >> h >> maxValue;
    if (magic != "P6" || w <= 0 || h <= 0 || maxValue != 255) return nullptr;
    return readPixels(path, 3, w, h, std::size_t(in.tellg()) + 1);
}

// A raw RGBA dump of the first annotated page, flattened, for convert.
int childFlatten(const fs::path& rgba) {
    const ImageRef page = renderAnnotatedImage(canvas(1));
    if (!page) return 1;
    std::ofstream raw(rgba, std::ios::binary);
    std::vector<std::uint8_t> row(std::size_t(kWidth) * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t p = page->pixelAt(x, y);
            row[std::size_t(x) * 4] = p >> 16 & 0xFF, row[std::size_t(x) * 4 + 1] = p >> 8 & 0xFF;
            row[std::size_t(x) * 4 + 2] = p & 0xFF, row[std::size_t(x) * 4 + 3] = 255;
        }
        raw.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
    }
    return raw ? 0 : 1;
}

int childImage(const fs::path& out, VelraEditorExportImageFormat format) {
    const auto c = canvas(1);
    return writeExportImage(out, [&] { return renderAnnotatedImage(c); }, format) == VelraExportWriteResult::written ? 0
                                                                                                                     : 1;
}

// The flattened page alone, encoded and written (the same work convert does from its dump).
int childEncodeOnly(const fs::path& rgba, const fs::path& out, VelraEditorExportImageFormat format) {
    const ImageRef image = readPixels(rgba, 4, kWidth, kHeight, 0);
    if (!image) return 1;
    return writeExportImage(out, [&] { return image; }, format) == VelraExportWriteResult::written ? 0 : 1;
}

// How far apart two renderings of a page are: the largest difference of a channel, its mean over
// the pixels, and how many pixels differ by more than 2.
struct Difference {
    int most = -1;
    double mean = 0;
    std::size_t off = 0;
};
Difference difference(const ImageRef& a, const ImageRef& b) {
    Difference d;
    if (!a || !b || a->pixelWidth() != b->pixelWidth() || a->pixelHeight() != b->pixelHeight()) return d;
    d.most = 0;
    double sum = 0;
    for (int y = 0; y < a->pixelHeight(); ++y)
        for (int x = 0; x < a->pixelWidth(); ++x) {
            const std::uint32_t p = a->pixelAt(x, y), q = b->pixelAt(x, y);
            int worst = 0;
            for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)));
            d.most = std::max(d.most, worst);
            sum += worst;
            d.off += worst > 2;
        }
    d.mean = sum / (double(a->pixelWidth()) * a->pixelHeight());
    return d;
}

// Page `page` (from 1) of `pdf` rasterised at kWidth × kHeight by pdftoppm (Splash) or pdftocairo.
ImageRef rasterise(const fs::path& pdf, int page, bool cairo) {
    const fs::path prefix = work() / ("raster-" + std::to_string(page));
    const std::string p = std::to_string(page);
    // At the page's pixels (img2pdf's pages are sized for 96 pixels an inch, ours one pixel a point).
    const std::string command = std::string(cairo ? "pdftocairo -png" : "pdftoppm") + " -scale-to-x " +
                                std::to_string(kWidth) + " -scale-to-y " + std::to_string(kHeight) + " -f " + p + " -l " + p +
                                " -singlefile '" + pdf.string() + "' '" + prefix.string() + "'";
    if (std::system(command.c_str()) != 0) return nullptr;
    const fs::path file = prefix.string() + (cairo ? ".png" : ".ppm");
    ImageRef image = cairo ? codec::decodeImageFile(file) : readPixmap(file);
    fs::remove(file);
    return image;
}

// Each page of our PDF rasterised by pdftoppm and by pdftocairo, against our own rendering of the
// page; and, for scale, img2pdf's page of the same screenshot by pdftoppm against the screenshot.
// pdftoppm resamples every image (one drawn W pixels wide it spreads over W + 1), so our page by
// pdftoppm is also set against our rendering as one flat image (`flat`, the whole-page PDF) by
// pdftoppm: what any image of that rendering looks like there. pdftocairo draws an image as it is.
void comparePages(const fs::path& ours, const fs::path& img2pdf, const fs::path& flat) {
    std::printf("\n%-5s %-14s %-8s %-26s %-26s %-26s %-26s\n", "", "", "", "ours by pdftoppm", "ours by pdftocairo",
                "ours, flat one, by pdftoppm", "img2pdf's by pdftoppm");
    std::printf("%-5s %-14s %-8s", "page", "screen", "drawn");
    for (int k = 0; k < 4; ++k) std::printf(" %5s %8s %11s", "max", "mean", "off > 2");
    std::printf("\n");
    for (int i = 0; i < kPages; ++i) {
        const ImageRef rendered = renderAnnotatedImage(canvas(i));
        const ImageRef picture = codec::decodeImageFile(shotFile(i));
        const ImageRef oursBySplash = rasterise(ours, i + 1, false);
        const Difference splash = difference(oursBySplash, rendered);
        const Difference cairo = difference(rasterise(ours, i + 1, true), rendered);
        const Difference flatBySplash = difference(oursBySplash, rasterise(flat, i + 1, false));
        const Difference reference = difference(rasterise(img2pdf, i + 1, false), picture);
        std::printf("%-5d %-14s %-8s", i + 1, bench::benchScreenName(static_cast<bench::BenchScreen>(i % 3)),
                    blurred(i) ? "blur" : annotated(i) ? "strokes" : "plain");
        for (const Difference& d : {splash, cairo, flatBySplash, reference}) std::printf(" %5d %8.4f %11zu", d.most, d.mean, d.off);
        std::printf("\n");
    }
}

void report(const char* what, const ProcessCost& cost, const fs::path& file) {
    std::printf("%-44s %8.2f s %8.2f s %9.1f MiB %12.1f KiB%s\n", what, cost.seconds, cost.cpuSeconds, cost.peakMiB,
                double(sizeOf(file)) / 1024, cost.ok ? "" : "  (FAILED)");
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + ", " + five;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int child = bench::handleBenchScreenChild(argc, argv); child >= 0) return child;
    if (argc >= 3 && std::string(argv[1]) == "--ours") return childOurs(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--rendered") return childRendered(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--flatten") return childFlatten(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--png") return childImage(argv[2], VelraEditorExportImageFormat::png);
    if (argc >= 3 && std::string(argv[1]) == "--jpeg") return childImage(argv[2], VelraEditorExportImageFormat::jpeg);
    if (argc >= 4 && std::string(argv[1]) == "--encode-png")
        return childEncodeOnly(argv[2], argv[3], VelraEditorExportImageFormat::png);
    if (argc >= 4 && std::string(argv[1]) == "--encode-jpeg")
        return childEncodeOnly(argv[2], argv[3], VelraEditorExportImageFormat::jpeg);

    if (argc >= 2 && std::string(argv[1]) == "--make-shots") return makeShots() ? 0 : 1;
    if (argc >= 5 && std::string(argv[1]) == "--compare") {
        comparePages(argv[2], argv[3], argv[4]);
        return 0;
    }

    // Everything that holds pages runs in a child: a child started from a large parent reports the
    // parent's resident set as its own peak.
    const fs::path dir = work();
    const std::string exe = fs::read_symlink(self()).string();
    if (!runProcess({exe, "--make-shots"}).ok) {
        std::fprintf(stderr, "the screenshots could not be made\n");
        return 1;
    }
    std::uintmax_t shots = 0;
    for (int i = 0; i < kPages; ++i) shots += sizeOf(shotFile(i));
    std::printf("%d screenshots of %d × %d (%.1f MiB of PNG), %u processors\n\n", kPages, kWidth, kHeight,
                double(shots) / (1 << 20), std::thread::hardware_concurrency());
    // The headline: the export as the application runs it (its libraries loaded long before), timed
    // inside the small program of the export alone; its process's processor time and peak resident
    // set are the whole program's, its loading included. img2pdf is timed as a whole process, its
    // interpreter's start included, as a user runs it. Each is run three times, taking turns, and
    // the medians are compared, so a burst of load on one run does not decide the figure.
    const fs::path child = fs::path(exe).parent_path() / "export_pdf_child";
    std::vector<std::string> img2pdf{"img2pdf"};
    for (int i = 0; i < kPages; ++i) img2pdf.push_back(shotFile(i).string());
    img2pdf.push_back("-o");
    img2pdf.push_back((dir / "img2pdf.pdf").string());
    constexpr int kRuns = 3;
    std::vector<double> exportSeconds, aloneSeconds, referenceSeconds;
    ProcessCost alone, reference;
    std::printf("The export as the application runs it (a program of the export alone), against img2pdf; %d runs each:\n",
                kRuns);
    std::printf("%-44s %10s %10s %10s %13s %16s\n", "", "export", "process", "processor", "peak RSS", "file");
    for (int run = 0; run < kRuns; ++run) {
        const std::string load = loadAverage();
        const fs::path timeFile = dir / "alone.seconds";
        fs::remove(timeFile);
        const ProcessCost a = runProcess({child.string(), dir.string(), (dir / "alone.pdf").string(), timeFile.string()});
        double seconds = 0;
        std::ifstream(timeFile) >> seconds;
        const ProcessCost r = runProcess(img2pdf);
        std::printf("%-44s %8.2f s %8.2f s %8.2f s %9.1f MiB %12.1f KiB%s\n", ("ours, run " + std::to_string(run + 1)).c_str(),
                    seconds, a.seconds, a.cpuSeconds, a.peakMiB, double(sizeOf(dir / "alone.pdf")) / 1024, a.ok ? "" : "  (FAILED)");
        std::printf("%-44s %10s %8.2f s %8.2f s %9.1f MiB %12.1f KiB%s   (load %s)\n",
                    ("img2pdf, run " + std::to_string(run + 1)).c_str(), "", r.seconds, r.cpuSeconds, r.peakMiB,
                    double(sizeOf(dir / "img2pdf.pdf")) / 1024, r.ok ? "" : "  (FAILED)", load.c_str());
        exportSeconds.push_back(seconds), aloneSeconds.push_back(a.seconds), referenceSeconds.push_back(r.seconds);
        alone.peakMiB = std::max(alone.peakMiB, a.peakMiB), reference.peakMiB = std::max(reference.peakMiB, r.peakMiB);
        alone.cpuSeconds += a.cpuSeconds / kRuns, reference.cpuSeconds += r.cpuSeconds / kRuns;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double oursMedian = median(exportSeconds), referenceMedian = median(referenceSeconds);
    const double fileRatio =
        double(sizeOf(dir / "alone.pdf")) / double(std::max<std::uintmax_t>(sizeOf(dir / "img2pdf.pdf"), 1));
    std::printf("HEADLINE ours vs img2pdf: %.2f× faster (medians %.2f s against %.2f s; each run %.2f×, %.2f×, %.2f×), "
                "file %.4f×, peak memory %.2f× (processor time %.2f×; load average after: %s)\n",
                referenceMedian / std::max(oursMedian, 1e-9), oursMedian, referenceMedian,
                referenceSeconds[0] / std::max(exportSeconds[0], 1e-9), referenceSeconds[1] / std::max(exportSeconds[1], 1e-9),
                referenceSeconds[2] / std::max(exportSeconds[2], 1e-9), fileRatio, alone.peakMiB / std::max(reference.peakMiB, 1e-9),
                alone.cpuSeconds / std::max(reference.cpuSeconds, 1e-9), loadAverage().c_str());
    std::printf("  (the export's program as a whole process, its start and loading included: %.2f× faster)\n\n",
                referenceMedian / std::max(median(aloneSeconds), 1e-9));
    std::fflush(stdout);

    // Secondary: whole processes of a program that links the application (about 180 libraries to
    // load before the export starts), and every page rendered and compressed again as before.
    std::printf("load average: %s\n", loadAverage().c_str());
    std::printf("%-44s %10s %10s %13s %16s\n", "whole process", "wall", "processor", "peak RSS", "file");
    const ProcessCost ours = runProcess({exe, "--ours", (dir / "ours.pdf").string()});
    report("PDF: ours, in a program linking the app", ours, dir / "ours.pdf");
    const ProcessCost rendered = runProcess({exe, "--rendered", (dir / "rendered.pdf").string()});
    report("PDF: ours, every page rendered and compressed", rendered, dir / "rendered.pdf");
    std::printf("secondary, a program linking the app vs img2pdf's median: %.2f× faster, size %.4f×, peak memory %.2f× "
                "(load average after: %s)\n",
                referenceMedian / std::max(ours.seconds, 1e-9),
                double(sizeOf(dir / "ours.pdf")) / double(std::max<std::uintmax_t>(sizeOf(dir / "img2pdf.pdf"), 1)),
                ours.peakMiB / std::max(reference.peakMiB, 1e-9), loadAverage().c_str());
    std::fflush(stdout);
    runProcess({exe, "--compare", (dir / "ours.pdf").string(), (dir / "img2pdf.pdf").string(), (dir / "rendered.pdf").string()});

    const std::string raw = (dir / "page.rgba").string(), geometry = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::printf("\n");
    report("flatten an annotated page to disk (set-up)", runProcess({exe, "--flatten", raw}), {});
    const ProcessCost png = runProcess({exe, "--png", (dir / "page.png").string()});
    report("PNG: ours (render + encode + write)", png, dir / "page.png");
    const ProcessCost pngEncode = runProcess({exe, "--encode-png", raw, (dir / "page-enc.png").string()});
    report("PNG: ours from the RGBA dump (read + encode + write)", pngEncode, dir / "page-enc.png");
    const ProcessCost pngConvert =
        runProcess({"convert", "-size", geometry, "-depth", "8", "rgba:" + raw, (dir / "convert.png").string()});
    report("PNG: convert from the RGBA dump", pngConvert, dir / "convert.png");
    const ProcessCost jpeg = runProcess({exe, "--jpeg", (dir / "page.jpg").string()});
    report("JPEG: ours (render + encode + write)", jpeg, dir / "page.jpg");
    const ProcessCost jpegEncode = runProcess({exe, "--encode-jpeg", raw, (dir / "page-enc.jpg").string()});
    report("JPEG: ours from the RGBA dump (read + encode + write)", jpegEncode, dir / "page-enc.jpg");
    const ProcessCost jpegConvert = runProcess(
        {"convert", "-size", geometry, "-depth", "8", "rgba:" + raw, "-quality", "92", (dir / "convert.jpg").string()});
    report("JPEG: convert from the RGBA dump", jpegConvert, dir / "convert.jpg");
    std::printf("PNG from the dump: %.2f× faster than convert, size %.3f×\n",
                pngConvert.seconds / std::max(pngEncode.seconds, 1e-9),
                double(sizeOf(dir / "page-enc.png")) / double(std::max<std::uintmax_t>(sizeOf(dir / "convert.png"), 1)));
    std::printf("JPEG from the dump: %.2f× faster than convert, size %.3f×\n",
                jpegConvert.seconds / std::max(jpegEncode.seconds, 1e-9),
                double(sizeOf(dir / "page-enc.jpg")) / double(std::max<std::uintmax_t>(sizeOf(dir / "convert.jpg"), 1)));

    // The outputs go; the screenshots stay for the next run.
    for (const char* name : {"ours.pdf", "alone.pdf", "alone.seconds", "rendered.pdf", "img2pdf.pdf", "page.rgba", "page.png", "page-enc.png",
                             "convert.png", "page.jpg", "page-enc.jpg", "convert.jpg"})
        fs::remove(dir / name);
    return 0;
}
