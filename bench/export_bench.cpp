// What an export costs at its largest, each as a whole process (wall time and peak resident set
// from wait4's rusage), one run:
//   - ten annotated 5120 × 2880 pages (marker, highlighter and blur strokes, comment cards) rendered
//     and written as one PDF by our writer, and by cairo's PDF surface, against img2pdf given the
//     same flattened pages as raw pixmaps (goal: ours ≥ 4× faster than img2pdf, file no larger);
//   - one flattened page exported as PNG and as JPEG (92) against ImageMagick's `convert` from a
//     raw RGBA dump of the same pixels (goal: faster; PNG at most 10 % larger).
// Run: build/bench/export_bench

#include <cairo-pdf.h>
#include <cairo.h>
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
#include <thread>
#include <string>
#include <vector>

#include "core/Files.h"
#include "core/Image.h"
#include "export/VelraEditorExportCanvas.h"
#include "export/VelraExportOutput.h"
#include "export/VelraExportPDF.h"

extern char** environ;

using namespace velra;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 10, kWidth = 5120, kHeight = 2880;

// A presentation-like screen: a title bar, lines of "text" on a white page, a gradient around it.
ImageRef screen(int seed) {
    std::vector<std::uint32_t> px(std::size_t(kWidth) * kHeight);
    std::mt19937 rng{std::uint32_t(seed)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint32_t c;
            if (y < kHeight / 30)
                c = 0xFF2D2F33;
            else if (x > kWidth / 10 && x < kWidth * 9 / 10 && y > kHeight / 9 && y < kHeight * 8 / 9)
                c = ((y / 48) % 2 == 0 && x % 17 < 9 && rng() % 3 == 0) ? 0xFF333333 : 0xFFFFFFFF;
            else
                c = 0xFF000000 | ((x * 255 / kWidth) << 16) | ((y * 255 / kHeight) << 8) | std::uint32_t(seed * 20);
            px[std::size_t(y) * kWidth + x] = c;
        }
    return Image::fromPixels(kWidth, kHeight, std::move(px));
}

// Page `i` as the editor would hand it to the export: strokes of every kind and three comments.
VelraEditorExportCanvas canvas(int i) {
    VelraEditorExportCanvas c;
    c.image = ImageSource::bitmap(screen(i));
    c.annotationScale = kWidth / 1000.0;  // a page fitted 1000 points wide
    const Uuid page = Uuid::generate();
    std::mt19937 rng{std::uint32_t(100 + i)};
    std::uniform_real_distribution<double> u(0.05, 0.95);
    const VelraEditorStrokeKind kinds[] = {VelraEditorStrokeKind::marker, VelraEditorStrokeKind::highlighter,
                                           VelraEditorStrokeKind::blur};
    for (int s = 0; s < 12; ++s) {
        auto stroke = std::make_shared<VelraEditorStroke>();
        stroke->itemID = page;
        stroke->kind = kinds[s % 3];
        stroke->lineWidth = stroke->kind == VelraEditorStrokeKind::blur ? 24 : 8;
        stroke->colour = {double(s) / 12, 0.8, 0.9, 1};
        double x = u(rng), y = u(rng);
        for (int k = 0; k < 60; ++k) {
            stroke->normalisedPoints.push_back({x, y});
            x = std::clamp(x + (u(rng) - 0.5) * 0.02, 0.0, 1.0);
            y = std::clamp(y + (u(rng) - 0.5) * 0.02, 0.0, 1.0);
        }
        c.strokes.push_back(stroke);
    }
    for (int k = 0; k < 3; ++k) {
        VelraEditorComment comment;
        comment.itemID = page;
        comment.number = k + 1;
        comment.normalisedRect = {0.1 + 0.25 * k, 0.2 + 0.2 * k, 0.12, 0.08};
        comment.text = "The button's label should read \"Continue\" here, and the spacing match the grid.";
        comment.theme = static_cast<VelraEditorCommentTheme>(k % 4);
        c.comments.push_back(comment);
    }
    return c;
}

const fs::path& work() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("velra-export-bench-" + std::to_string(::getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

struct ProcessCost {
    double seconds = 0;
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
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

std::uintmax_t sizeOf(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

// ---- The children ----

// Each page's picture is made when its render starts, as the editor's screenshots are decoded from
// their files then: the peak is the export's own, not ten pictures held by the fixture.
int childOurs(const fs::path& out) {
    VelraPDFWriteOptions options;
    options.pagePixels = [](int) { return std::size_t(kWidth) * kHeight; };
    const auto result = writeGroupedPDF(out, kPages, [&](int i) { return renderAnnotatedImage(canvas(i)); }, options);
    return result == VelraPDFExportResult::written ? 0 : 1;
}

// Flattened pixels from a file (what img2pdf and convert read too): the file mapped and widened
// into the page's pixels, which are asked for in huge pages (a 4 KiB page fault costs dearly on
// virtual machines, and a page is 59 MB). `pixelBytes` 3: RGB; 4: RGBA, whose alpha is ignored.
ImageRef readPixels(const fs::path& path, int pixelBytes, bool pixmapHeader) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    ::fstat(fd, &info);
    const std::size_t size = std::size_t(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return nullptr;
    const auto* file = static_cast<const std::uint8_t*>(mapped);
    int w = kWidth, h = kHeight, maxValue = 0, headerBytes = -1;
    if (pixmapHeader) std::sscanf(reinterpret_cast<const char*>(file), "P6 %d %d %d%n", &w, &h, &maxValue, &headerBytes);
    const std::size_t count = std::size_t(w) * h;
    ImageRef image;
    if (w > 0 && h > 0 && std::size_t(headerBytes + 1) + count * std::size_t(pixelBytes) <= size) {
        std::vector<std::uint32_t> px;
        px.reserve(count);
        const auto from = (reinterpret_cast<std::uintptr_t>(px.data()) + (2u << 20) - 1) & ~std::uintptr_t((2u << 20) - 1);
        const auto to = reinterpret_cast<std::uintptr_t>(px.data() + count) & ~std::uintptr_t((2u << 20) - 1);
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        px.resize(count);
        const std::uint8_t* p = file + headerBytes + 1;
        for (std::size_t i = 0; i < count; ++i, p += pixelBytes)
            px[i] = 0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        image = Image::fromPixels(w, h, std::move(px));
    }
    ::munmap(mapped, size);
    return image;
}

// The writer alone, from the same flattened pixmaps img2pdf reads.
ImageRef readPixmap(const fs::path& path) { return readPixels(path, 3, true); }

int childOursFromPixmaps(const fs::path& folder, const fs::path& out) {
    const auto result = writeGroupedPDF(
        out, kPages, [&](int i) { return readPixmap(folder / ("page-" + std::to_string(i) + ".ppm")); });
    return result == VelraPDFExportResult::written ? 0 : 1;
}

int childCairo(const fs::path& out) {
    cairo_surface_t* pdf = cairo_pdf_surface_create(out.c_str(), kWidth, kHeight);
    cairo_t* cr = cairo_create(pdf);
    for (int i = 0; i < kPages; ++i) {
        const ImageRef page = renderAnnotatedImage(canvas(i));
        if (!page) return 1;
        // A surface of its own: the PDF surface may hold the source until the document ends.
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_surface_flush(image);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(cairo_image_surface_get_data(image) + std::size_t(y) * cairo_image_surface_get_stride(image),
                        page->bytes() + std::size_t(y) * page->stride(), std::size_t(page->stride()));
        cairo_surface_mark_dirty(image);
        cairo_pdf_surface_set_size(pdf, kWidth, kHeight);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_show_page(cr);
        cairo_surface_destroy(image);
    }
    cairo_destroy(cr);
    cairo_surface_finish(pdf);
    const cairo_status_t status = cairo_surface_status(pdf);
    if (status != CAIRO_STATUS_SUCCESS) std::fprintf(stderr, "cairo: %s\n", cairo_status_to_string(status));
    const bool ok = status == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(pdf);
    return ok ? 0 : 1;
}

// The flattened pages as raw pixmaps, for img2pdf; a raw RGBA dump of the first, for convert.
int childFlatten(const fs::path& folder) {
    for (int i = 0; i < kPages; ++i) {
        const ImageRef page = renderAnnotatedImage(canvas(i));
        if (!page) return 1;
        std::ofstream ppm(folder / ("page-" + std::to_string(i) + ".ppm"), std::ios::binary);
        ppm << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        std::vector<std::uint8_t> row(std::size_t(kWidth) * 3), rgba(std::size_t(kWidth) * 4);
        std::ofstream raw;
        if (i == 0) raw.open(folder / "page-0.rgba", std::ios::binary);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t p = page->pixelAt(x, y);
                const std::uint8_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                row[std::size_t(x) * 3] = r, row[std::size_t(x) * 3 + 1] = g, row[std::size_t(x) * 3 + 2] = b;
                rgba[std::size_t(x) * 4] = r, rgba[std::size_t(x) * 4 + 1] = g, rgba[std::size_t(x) * 4 + 2] = b;
                rgba[std::size_t(x) * 4 + 3] = 255;
            }
            ppm.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
            if (raw) raw.write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
        }
    }
    return 0;
}

int childImage(const fs::path& out, VelraEditorExportImageFormat format) {
    const auto c = canvas(0);
    return writeExportImage(out, [&] { return renderAnnotatedImage(c); }, format) == VelraExportWriteResult::written ? 0
                                                                                                                     : 1;
}

// The flattened page alone, encoded and written (the same work convert does from its dump).
int childEncodeOnly(const fs::path& rgba, const fs::path& out, VelraEditorExportImageFormat format) {
    const ImageRef image = readPixels(rgba, 4, false);
    if (!image) return 1;
    return writeExportImage(out, [&] { return image; }, format) == VelraExportWriteResult::written ? 0 : 1;
}

void report(const char* what, const ProcessCost& cost, const fs::path& file) {
    std::printf("%-44s %8.2f s %9.1f MiB %12.1f KiB%s\n", what, cost.seconds, cost.peakMiB, double(sizeOf(file)) / 1024,
                cost.ok ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = "/proc/self/exe";
    if (argc >= 3 && std::string(argv[1]) == "--ours") return childOurs(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--cairo") return childCairo(argv[2]);
    if (argc >= 4 && std::string(argv[1]) == "--ours-flat") return childOursFromPixmaps(argv[2], argv[3]);
    if (argc >= 3 && std::string(argv[1]) == "--flatten") return childFlatten(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--png") return childImage(argv[2], VelraEditorExportImageFormat::png);
    if (argc >= 3 && std::string(argv[1]) == "--jpeg") return childImage(argv[2], VelraEditorExportImageFormat::jpeg);
    if (argc >= 4 && std::string(argv[1]) == "--encode-png")
        return childEncodeOnly(argv[2], argv[3], VelraEditorExportImageFormat::png);
    if (argc >= 4 && std::string(argv[1]) == "--encode-jpeg")
        return childEncodeOnly(argv[2], argv[3], VelraEditorExportImageFormat::jpeg);

    const fs::path dir = work();
    const std::string exe = fs::read_symlink(self).string();
    std::printf("%d pages of %d × %d, %u processors\n\n", kPages, kWidth, kHeight, std::thread::hardware_concurrency());
    std::printf("%-44s %10s %13s %16s\n", "whole process", "wall", "peak RSS", "file");

    const ProcessCost flatten = runProcess({exe, "--flatten", dir.string()});
    report("render the flattened pages to disk (set-up)", flatten, {});

    const ProcessCost ours = runProcess({exe, "--ours", (dir / "ours.pdf").string()});
    report("PDF: ours (render + encode + write)", ours, dir / "ours.pdf");
    const ProcessCost oursFlat = runProcess({exe, "--ours-flat", dir.string(), (dir / "ours-flat.pdf").string()});
    report("PDF: ours from flattened pixmaps (read + write)", oursFlat, dir / "ours-flat.pdf");
    const ProcessCost cairo = runProcess({exe, "--cairo", (dir / "cairo.pdf").string()});
    report("PDF: cairo surface (render + write)", cairo, dir / "cairo.pdf");
    std::vector<std::string> img2pdf{"img2pdf"};
    for (int i = 0; i < kPages; ++i) img2pdf.push_back((dir / ("page-" + std::to_string(i) + ".ppm")).string());
    img2pdf.push_back("-o");
    img2pdf.push_back((dir / "img2pdf.pdf").string());
    const ProcessCost reference = runProcess(img2pdf);
    report("PDF: img2pdf from flattened pixmaps", reference, dir / "img2pdf.pdf");
    std::printf("ours vs img2pdf, same flattened pixmaps: %.2f× faster, size %.2f×\n\n",
                reference.seconds / std::max(oursFlat.seconds, 1e-9),
                double(sizeOf(dir / "ours-flat.pdf")) / double(std::max<std::uintmax_t>(sizeOf(dir / "img2pdf.pdf"), 1)));

    const std::string raw = (dir / "page-0.rgba").string(), geometry = std::to_string(kWidth) + "x" + std::to_string(kHeight);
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

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
