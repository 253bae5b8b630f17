// The grouped PDF, read back by qpdf and poppler: its pages, their sizes and pixels, the soft mask
// of transparent pages, and what is left on disk when rendering or writing fails.

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "core/Files.h"
#include "core/PngEncoder.h"
#include "export/VelraEditorExportCanvas.h"
#include "export/VelraExportPDF.h"
#include "support/TestEnvironment.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int rc = pipe ? ::pclose(pipe) : -1;
    if (status) *status = rc;
    return out;
}

// A page of stripes and a diagonal, so that rows and columns differ from their neighbours.
ImageRef patterned(int width, int height, std::uint8_t alpha = 255) {
    std::vector<std::uint32_t> px(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t r = (x * 7) & 0xFF, g = (y * 13) & 0xFF, b = (x == y) ? 255 : (x / 8 % 2) * 200;
            const std::uint32_t a = alpha;
            px[std::size_t(y) * width + x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
        }
    return Image::fromPixels(width, height, std::move(px));
}

// Poppler's rendering of page `page` at 72 dpi (one pixel per point) as RGB bytes, with its size:
// pdftocairo, which draws an image at 1:1 as it is (pdftoppm smooths it).
struct Raster {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
Raster rasterise(const fs::path& pdf, int page) {
    const fs::path out = velra::testing::testHome() / ("raster-" + std::to_string(page));
    run("pdftocairo -r 72 -png -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" +
        pdf.string() + "' '" + out.string() + "'");
    run("convert '" + out.string() + ".png' -depth 8 ppm:'" + out.string() + ".ppm'");
    Raster r;
    std::ifstream in(out.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> r.width >> r.height >> maxValue;
    in.get();
    r.rgb.resize(std::size_t(r.width) * r.height * 3);
    in.read(reinterpret_cast<char*>(r.rgb.data()), std::streamsize(r.rgb.size()));
    return r;
}

struct PDFTest : ::testing::Test {
    fs::path folder = velra::testing::testHome() / "pdf";
    void SetUp() override { fs::create_directories(folder); }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        return names;
    }
};

// A screenshot-like picture: interface bands, text-like strokes and a noisy photograph.
ImageRef screenshot(int width, int height) {
    std::vector<std::uint32_t> px(std::size_t(width) * height);
    std::mt19937 rng(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = 0xFFF6F6F8;
            if (y < 24) c = 0xFF202124;
            else if (x > width / 2 && y > height / 3) c = 0xFF000000 | ((x * 3 + (rng() & 15)) & 0xFF) << 16 | ((y * 2) & 0xFF) << 8 | 0x60;
            else if ((y / 9) % 3 == 0 && (x / 5 + y) % 4 == 0) c = 0xFF333333;
            px[std::size_t(y) * width + x] = c;
        }
    return Image::fromPixels(width, height, std::move(px));
}

// The RGB of a rasterised page as an image, for comparison with ours.
ImageRef imageOf(const Raster& r) {
    std::vector<std::uint32_t> px(std::size_t(r.width) * r.height);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = 0xFF000000u | std::uint32_t(r.rgb[i * 3]) << 16 | std::uint32_t(r.rgb[i * 3 + 1]) << 8 | r.rgb[i * 3 + 2];
    return Image::fromPixels(r.width, r.height, std::move(px));
}

// How far a page's comment text may differ at the glyphs' edges (see the cases below).
constexpr int kTextEdges = 14;

// The largest difference of a channel between a rasterised page and our rendering laid on white
// paper as the rasteriser's is (-1 when the sizes differ).
int largestDifference(const Image& page, const Image& ours) {
    if (page.pixelWidth() != ours.pixelWidth() || page.pixelHeight() != ours.pixelHeight()) return -1;
    int most = 0, mx = 0, my = 0;
    for (int y = 0; y < page.pixelHeight(); ++y)
        for (int x = 0; x < page.pixelWidth(); ++x) {
            const std::uint32_t p = page.pixelAt(x, y), q = ours.pixelAt(x, y);
            const int paper = 255 - int(q >> 24);  // premultiplied: colour + white × (1 − coverage)
            for (int shift : {0, 8, 16}) {
                const int d = std::abs(int(p >> shift & 0xFF) - (int(q >> shift & 0xFF) + paper));
                if (d > most) most = d, mx = x, my = y;
            }
        }
    if (most > kTextEdges) std::fprintf(stderr, "largest difference %d at %d, %d: %08x against %08x\n", most, mx, my, page.pixelAt(mx, my), ours.pixelAt(mx, my));
    return most;
}

std::shared_ptr<VelraEditorStroke> strokeOf(VelraEditorStrokeKind kind, std::vector<Point> points, double width) {
    auto stroke = std::make_shared<VelraEditorStroke>();
    stroke->kind = kind;
    stroke->normalisedPoints = std::move(points);
    stroke->lineWidth = width;
    stroke->colour = {0.6, 0.9, 0.9, 1};
    return stroke;
}


// A PNG file of `image` (RGB, every row unfiltered) whose stream is made by zlib: `flushEvery`
// rows end with `flush` and a new IDAT chunk, as another program's encoder may cut it (0: one
// stream, cut into three chunks wherever the bytes fall).
std::vector<std::uint8_t> pngByZlib(const Image& image, int level, int strategy, int flushEvery, int flush) {
    const int W = image.pixelWidth(), H = image.pixelHeight();
    std::vector<std::vector<std::uint8_t>> chunks(1);
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    std::vector<std::uint8_t> row(std::size_t(W) * 3 + 1), out(std::size_t(1) << 20);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const std::uint32_t p = image.pixelAt(x, y);
            row[1 + std::size_t(x) * 3] = p >> 16 & 0xFF, row[2 + std::size_t(x) * 3] = p >> 8 & 0xFF, row[3 + std::size_t(x) * 3] = p & 0xFF;
        }
        const bool lastRow = y + 1 == H, cut = flushEvery > 0 && (y + 1) % flushEvery == 0;
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, lastRow ? Z_FINISH : cut ? flush : Z_NO_FLUSH);
            chunks.back().insert(chunks.back().end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (cut && !lastRow) chunks.emplace_back();
    }
    deflateEnd(&z);
    if (flushEvery == 0) {  // cut anywhere
        std::vector<std::uint8_t> all = std::move(chunks[0]);
        chunks = {{all.begin(), all.begin() + std::ptrdiff_t(all.size() / 3)},
                  {all.begin() + std::ptrdiff_t(all.size() / 3), all.begin() + std::ptrdiff_t(all.size() * 2 / 3)},
                  {all.begin() + std::ptrdiff_t(all.size() * 2 / 3), all.end()}};
    }
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(v >> s));
    };
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        put32(std::uint32_t(data.size()));
        const std::size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32(std::uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
    };
    std::vector<std::uint8_t> header = {std::uint8_t(W >> 24), std::uint8_t(W >> 16), std::uint8_t(W >> 8), std::uint8_t(W),
                                        std::uint8_t(H >> 24), std::uint8_t(H >> 16), std::uint8_t(H >> 8), std::uint8_t(H),
                                        8, 2, 0, 0, 0};
    chunk("IHDR", header);
    for (const auto& data : chunks) chunk("IDAT", data);
    chunk("IEND", {});
    return png;
}

// The IDAT data of a PNG file, joined: its zlib stream.
std::vector<std::uint8_t> streamOfPNG(const std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> stream;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 | std::size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) stream.insert(stream.end(), png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length));
        at += length + 12;
    }
    return stream;
}

// The colour stream of a page image passed through from `png`, as it is written.
std::vector<std::uint8_t> streamOfPage(const VelraPDFPageImage& image, const std::vector<std::uint8_t>& png) {
    if (!image.colourFile) return image.colour;
    std::vector<std::uint8_t> stream;
    std::size_t chunk = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 | std::size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            if (chunk < image.colourFileChunks.size() && !image.colourFileChunks[chunk].empty())
                stream.insert(stream.end(), image.colourFileChunks[chunk].begin(), image.colourFileChunks[chunk].end());
            else
                stream.insert(stream.end(), png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length));
            ++chunk;
        }
        at += length + 12;
    }
    return stream;
}

// A zlib stream inflated; empty when it is not a whole, valid one.
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t size) {
    std::vector<std::uint8_t> out(size + 1);
    uLongf length = uLongf(out.size());
    if (uncompress(out.data(), &length, stream.data(), uLong(stream.size())) != Z_OK) return {};
    out.resize(length);
    return out;
}

// A page of interface and text: mostly flat, with rows of marks that repeat.
ImageRef interfacePage(int width, int height) {
    std::vector<std::uint32_t> px(std::size_t(width) * height, 0xFFFFFFFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (y < 30) px[std::size_t(y) * width + x] = 0xFF2B2D31;
            else if ((y / 6) % 4 == 1 && (x * 7 + y * 3) % 11 < 4 && x % 200 < 170) px[std::size_t(y) * width + x] = 0xFF3C4043;
        }
    return Image::fromPixels(width, height, std::move(px));
}
}  // namespace

TEST_F(PDFTest, AScreenshotPassesThroughAndItsAnnotationsLieOverItAsTheyRender) {
    // Pages of an export from screenshot files: as a user would make them.
    const ImageRef picture = screenshot(900, 560);
    const fs::path rgb = folder / "Screenshot 1.png", rgba = folder / "Screenshot 2.png";
    ASSERT_TRUE(files::writeAtomically(rgb, *codec::encodePNG(*picture, {.compressionLevel = 4})));
    std::vector<std::uint32_t> translucent(picture->pixels(), picture->pixels() + 900 * 560);
    translucent[0] = 0;  // one clear pixel: an RGBA file, which cannot pass through
    ASSERT_TRUE(files::writeAtomically(rgba, *codec::encodePNG(*Image::fromPixels(900, 560, std::move(translucent)), {})));
    VelraEditorComment comment;
    comment.normalisedRect = {0.55, 0.5, 0.2, 0.15};
    comment.text = "Spacing under the header";
    struct Case {
        const char* name;
        fs::path file;
        std::vector<std::shared_ptr<VelraEditorStroke>> strokes;
        std::vector<VelraEditorComment> comments;
        bool passesThrough;
        // Soft masks over the picture round differently from the renderer, and a rasteriser's
        // flattened curves fill a glyph's edge pixels by up to a few percent more or less than the
        // font's own; a mark a pixel out would differ by far more.
        int tolerance;
        double scale;  // image pixels per point: the editor's fitted page against the picture
    };
    const auto marker = strokeOf(VelraEditorStrokeKind::marker, {{0.1, 0.2}, {0.4, 0.25}, {0.6, 0.7}}, 6);
    const auto highlighter = strokeOf(VelraEditorStrokeKind::highlighter, {{0.05, 0.9}, {0.95, 0.85}}, 14);
    const auto blur = strokeOf(VelraEditorStrokeKind::blur, {{0.6, 0.4}, {0.9, 0.6}}, 20);
    // Files whose stream cannot pass through as it stands: decoded and drawn whole.
    auto converted = [&](const char* name, const std::string& options, const std::string& format) {
        const fs::path out = folder / name;
        int status = 0;
        const std::string said =
            run("convert '" + rgb.string() + "' " + options + " '" + format + ":" + out.string() + "'", &status);
        EXPECT_EQ(status, 0) << said;
        return out;
    };
    const fs::path palette = converted("palette.png", "-colors 64", "png8"), deep = converted("deep.png", "", "png48");
    const fs::path interlaced = converted("interlaced.png", "-interlace PNG", "png24");
    // A highlighter over itself darkens nowhere, as drawn.
    const auto crossing = strokeOf(VelraEditorStrokeKind::highlighter, {{0.1, 0.1}, {0.5, 0.5}, {0.5, 0.1}, {0.1, 0.5}, {0.3, 0.05}}, 18);
    const auto dot = strokeOf(VelraEditorStrokeKind::marker, {{0.8, 0.15}}, 10);
    VelraEditorComment blank = comment;
    blank.text.clear();  // the placeholder, faint
    blank.theme = static_cast<VelraEditorCommentTheme>(2);
    blank.normalisedRect = {0.05, 0.05, 0.1, 0.1};
    const Case cases[] = {
        {"plain", rgb, {}, {}, true, 0, 1.5},
        {"marker, highlighter and a comment", rgb, {marker, highlighter}, {comment}, true, kTextEdges, 1.5},
        {"a highlighter crossing itself, a dot and a comment without text", rgb, {crossing, dot}, {blank}, true, kTextEdges, 1.5},
        {"a blur stroke and a marker", rgb, {blur, marker}, {}, true, 3, 1.5},
        // A wide blur on a large picture's scale: its patch at a fraction of the pixels, a level
        // further from the rendering inside the blur.
        {"a blur stroke, the page fitted small", rgb, {blur}, {}, true, 4, 4},
        {"an RGBA file, annotated", rgba, {marker}, {comment}, false, 0, 1.5},
        {"a palette file, plain", palette, {}, {}, false, 0, 1.5},
        {"a 16-bit file, blurred", deep, {blur, highlighter}, {comment}, false, 0, 1.5},
        {"an interlaced file, blurred", interlaced, {blur}, {}, false, 0, 1.5},
    };
    const auto file = files::readAll(rgb);
    ASSERT_TRUE(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(codec::decodeImageFile(c.file));
        VelraEditorExportCanvas canvas;
        canvas.image = ImageSource::file(c.file, 900, 560);
        canvas.strokes.assign(c.strokes.begin(), c.strokes.end());
        canvas.comments = c.comments;
        canvas.annotationScale = c.scale;
        const fs::path pdf = folder / "Export.pdf";
        ASSERT_EQ(writeGroupedPDF(
                      pdf, 1, [&](int) { return makeExportPDFPage(canvas); }, [&](int) { return exportPDFPageCost(canvas); }),
                  VelraPDFExportResult::written);
        int status = 0;
        EXPECT_EQ((run("qpdf --check '" + pdf.string() + "'", &status), status), 0);
        // The file's compressed pixels are in the PDF as they stand (its first IDAT chunk's data).
        const auto written = files::readAll(pdf);
        ASSERT_TRUE(written);
        const std::string tag = "IDAT";
        const std::size_t idat = std::search(file->begin(), file->end(), tag.begin(), tag.end()) - file->begin();
        const std::size_t length = std::size_t((*file)[idat - 4]) << 24 | (*file)[idat - 3] << 16 | (*file)[idat - 2] << 8 |
                                   (*file)[idat - 1];
        const std::vector<std::uint8_t> head(file->begin() + long(idat) + 4,
                                             file->begin() + long(idat) + 4 + long(std::min<std::size_t>(length, 4096)));
        EXPECT_EQ(std::search(written->begin(), written->end(), head.begin(), head.end()) != written->end(), c.passesThrough);
        // The page looks as our rendering of it does.
        const ImageRef rendered = renderAnnotatedImage(canvas);
        ASSERT_TRUE(rendered);
        const ImageRef page = imageOf(rasterise(pdf, 1));
        ASSERT_TRUE(page);
        const int most = largestDifference(*page, *rendered);
        EXPECT_GE(most, 0) << "page size";
        EXPECT_LE(most, c.tolerance);
    }
}

TEST_F(PDFTest, AStoppedExportLeavesNoFileAndTheOldOneIntact) {
    const fs::path pdf = folder / "Old.pdf";
    ASSERT_TRUE(files::writeAtomically(pdf, std::string_view("old")));
    std::atomic<bool> cancelled = false;
    VelraPDFWriteOptions options;
    options.cancelled = &cancelled;
    std::atomic<int> made = 0;
    const auto result = writeGroupedPDF(
        pdf, 40,
        [&](int i) -> ImageRef {
            if (++made == 5) cancelled = true;  // as quitting does, from another thread, mid-way
            return patterned(200 + i, 150);
        },
        options);
    EXPECT_EQ(result, VelraPDFExportResult::cancelled);
    EXPECT_EQ(files::readText(pdf).value_or(""), "old");
    EXPECT_EQ(leftovers(), std::vector<std::string>{"Old.pdf"});
    EXPECT_LT(made.load(), 40);
}

TEST_F(PDFTest, AScreenshotDamagedOrChangedBeforeItsPageIsWrittenFailsThePDF) {
    // The stream is read from the file, and checked, only as the page is written: a file damaged
    // from the start, or overwritten in place after its page was made (another program saving over
    // it, even with a valid picture of the same size), must not go into the PDF.
    const fs::path shot = folder / "Screenshot.png", pdf = folder / "Changed.pdf";
    const auto original = codec::encodePNG(*screenshot(300, 200), {.compressionLevel = 4});
    const auto other = codec::encodePNG(*patterned(300, 200), {.compressionLevel = 4});
    ASSERT_TRUE(original && other);
    auto damage = [&] {
        std::fstream file(shot, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(fs::file_size(shot) / 2));
        file.write("damaged", 7);
    };
    auto overwrite = [&] {
        std::ofstream file(shot, std::ios::binary | std::ios::trunc);  // the same file, not a new one renamed over it
        file.write(reinterpret_cast<const char*>(other->data()), std::streamsize(other->size()));
    };
    struct Case {
        const char* name;
        std::function<void()> before, afterMade;
    };
    const Case cases[] = {
        {"damaged before the export", damage, {}},
        {"damaged after its page was made", {}, damage},
        {"another picture written over it after its page was made", {}, overwrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(files::writeAtomically(shot, *original));
        ASSERT_TRUE(files::writeAtomically(pdf, std::string_view("old")));
        if (c.before) c.before();
        VelraEditorExportCanvas canvas;
        canvas.image = ImageSource::file(shot, 300, 200);
        const auto result = writeGroupedPDF(
            pdf, 1,
            [&](int) {
                auto page = makeExportPDFPage(canvas);
                if (c.afterMade) c.afterMade();
                return page;
            },
            [&](int) { return exportPDFPageCost(canvas); });
        EXPECT_EQ(result, VelraPDFExportResult::prepareFailed);
        EXPECT_EQ(files::readText(pdf).value_or(""), "old");
        fs::remove(shot);
        EXPECT_EQ(leftovers(), std::vector<std::string>{"Changed.pdf"});
    }
}

TEST_F(PDFTest, AnAnnotatedScreenshotsStreamIsDeflatedAgainOnlyWhereThatKeepsItsRows) {
    // A passed-through stream has the chunk that promises most deflated again, where it inflates
    // alone and starts where a block does: the result must always inflate to the very rows of the
    // file, be no larger, and stay the file's own stream whenever its chunks cannot be taken apart.
    const ImageRef page = interfacePage(700, 420), ours = screenshot(700, 420);
    enum class Expect { smaller, same, noLarger };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> png;
        Expect expect;
    };
    const Case cases[] = {
        // Strips coded without looking for repeats (as a fast capture codes photographs), apart.
        {"strips deflated apart without matches", pngByZlib(*page, 1, Z_HUFFMAN_ONLY, 70, Z_FULL_FLUSH), Expect::smaller},
        {"strips deflated apart, well", pngByZlib(*page, 9, Z_DEFAULT_STRATEGY, 70, Z_FULL_FLUSH), Expect::noLarger},
        // Chunks that refer to the bytes of the ones before, or are cut inside a block.
        {"strips flushed but sharing their window", pngByZlib(*page, 1, Z_HUFFMAN_ONLY, 70, Z_SYNC_FLUSH), Expect::noLarger},
        {"one stream cut anywhere", pngByZlib(*page, 1, Z_HUFFMAN_ONLY, 0, Z_NO_FLUSH), Expect::same},
        {"our own screenshot", *codec::encodePNG(*ours, {.compressionLevel = 1}), Expect::noLarger},
    };
    const std::size_t rows = (std::size_t(700) * 3 + 1) * 420;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shot = folder / "Screenshot.png";
        ASSERT_TRUE(files::writeAtomically(shot, std::span<const std::uint8_t>(c.png)));
        const std::vector<std::uint8_t> original = streamOfPNG(c.png);
        const std::vector<std::uint8_t> expected = inflated(original, rows);
        ASSERT_EQ(expected.size(), rows);
        auto image = pdfPageImageOfPNGFile(shot);
        ASSERT_TRUE(image);
        ASSERT_TRUE(repackPDFPageImage(*image));
        ASSERT_TRUE(image->colourFile);  // the chunks not deflated again are still read from the file
        const std::vector<std::uint8_t> stream = streamOfPage(*image, c.png);
        EXPECT_EQ(stream.size(), pdfPageImageStreamSize(*image));
        EXPECT_EQ(inflated(stream, rows), expected);
        if (c.expect == Expect::same) {
            EXPECT_EQ(stream, original);
        }
        if (c.expect == Expect::smaller) {
            EXPECT_LT(stream.size(), original.size());
        } else {
            EXPECT_LE(stream.size(), original.size());
        }
        fs::remove(shot);
    }

    // A file damaged after it was looked at fails its page: where the chunks read to deflate one
    // again, at once; elsewhere, as the page is written.
    for (const double where : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE(where);
        const fs::path shot = folder / "Screenshot.png";
        ASSERT_TRUE(files::writeAtomically(shot, std::span<const std::uint8_t>(cases[0].png)));
        auto image = pdfPageImageOfPNGFile(shot);
        ASSERT_TRUE(image);
        {
            std::fstream file(shot, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(std::streamoff(double(fs::file_size(shot)) * where));
            file.write("damaged", 7);
        }
        if (repackPDFPageImage(*image)) {
            VelraPDFStreamWriter writer([](const std::uint8_t*, std::size_t) { return true; });
            VelraPDFPage written;
            written.image = std::move(*image);
            ASSERT_TRUE(writer.begin());
            EXPECT_FALSE(writer.addPage(written));
            EXPECT_TRUE(writer.sourceFailed());
        }
        fs::remove(shot);
    }
}

TEST_F(PDFTest, AnAnnotatedScreenshotDeflatedAgainShowsItsOwnPixels) {
    // The joined stream as a PDF reader takes it: every pixel away from the stroke as the file's.
    const ImageRef picture = interfacePage(640, 360);
    const fs::path shot = folder / "Screenshot.png", pdf = folder / "Annotated.pdf";
    const auto png = pngByZlib(*picture, 1, Z_HUFFMAN_ONLY, 40, Z_FULL_FLUSH);
    ASSERT_TRUE(files::writeAtomically(shot, std::span<const std::uint8_t>(png)));
    VelraEditorExportCanvas canvas;
    canvas.image = ImageSource::file(shot, 640, 360);
    canvas.strokes.push_back(strokeOf(VelraEditorStrokeKind::marker, {{0.02, 0.02}, {0.1, 0.05}}, 4));
    std::size_t streamSize = 0;
    ASSERT_EQ(writeGroupedPDF(
                  pdf, 1,
                  [&](int) {
                      auto page = makeExportPDFPage(canvas);
                      if (page) streamSize = pdfPageImageStreamSize(page->image);
                      return page;
                  },
                  [&](int) { return exportPDFPageCost(canvas); }),
              VelraPDFExportResult::written);
    EXPECT_GT(streamSize, 0u);
    EXPECT_LT(streamSize, streamOfPNG(png).size());
    int status = 0;
    const std::string check = run("qpdf --check '" + pdf.string() + "'", &status);
    EXPECT_EQ(status, 0) << check;
    const Raster r = rasterise(pdf, 1);
    ASSERT_EQ(r.width, 640);
    ASSERT_EQ(r.height, 360);
    int off = 0;
    for (int y = 60; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const std::uint32_t px = picture->pixelAt(x, y);
            const std::uint8_t* got = &r.rgb[(std::size_t(y) * r.width + x) * 3];
            if (got[0] != (px >> 16 & 0xFF) || got[1] != (px >> 8 & 0xFF) || got[2] != (px & 0xFF)) ++off;
        }
    EXPECT_EQ(off, 0);
}

TEST_F(PDFTest, APartDrawnAlikeOnTwoPagesIsWrittenOnceAndShowsOnBoth) {
    const fs::path shot = folder / "Screenshot.png", pdf = folder / "Twice.pdf";
    ASSERT_TRUE(files::writeAtomically(shot, *codec::encodePNG(*screenshot(600, 400), {.compressionLevel = 4})));
    VelraEditorExportCanvas canvas;
    canvas.image = ImageSource::file(shot, 600, 400);
    canvas.annotationScale = 1.5;
    VelraEditorComment comment;
    comment.normalisedRect = {0.2, 0.3, 0.2, 0.15};
    comment.text = "Align with the grid";
    canvas.comments.push_back(comment);
    // The images and the drawings (forms) of a PDF of that page `pages` times.
    auto parts = [&](int pages) {
        EXPECT_EQ(writeGroupedPDF(
                      pdf, pages, [&](int) { return makeExportPDFPage(canvas); }, [&](int) { return exportPDFPageCost(canvas); }),
                  VelraPDFExportResult::written);
        const std::string text = run("qpdf --qdf --object-streams=disable '" + pdf.string() + "' -");
        std::pair<std::size_t, std::size_t> count;
        for (std::size_t at = 0; (at = text.find("/Subtype /Image", at)) != std::string::npos; ++at) ++count.first;
        for (std::size_t at = 0; (at = text.find("/Subtype /Form", at)) != std::string::npos; ++at) ++count.second;
        return count;
    };
    const auto one = parts(1), two = parts(2);
    EXPECT_GT(one.first, 1u);  // the picture, and the card's shadow with its mask
    EXPECT_GT(one.second, 0u);  // the comment's outline, card and text
    // The second page adds only its picture, read from the file as the page is written; the
    // card's shadow and mask are written once.
    EXPECT_EQ(two.first, one.first + 1);
    EXPECT_EQ(two.second, one.second);
    const ImageRef rendered = renderAnnotatedImage(canvas);
    ASSERT_TRUE(rendered);
    for (int page = 1; page <= 2; ++page) {
        const ImageRef raster = imageOf(rasterise(pdf, page));
        ASSERT_TRUE(raster);
        EXPECT_LE(largestDifference(*raster, *rendered), kTextEdges) << "page " << page;
    }
}

TEST_F(PDFTest, PagesComeBackWithTheirSizesAndPixels) {
    const std::vector<ImageRef> pages = {patterned(320, 200), patterned(120, 300), patterned(64, 64)};
    const fs::path pdf = folder / "Three.pdf";
    ASSERT_EQ(writeGroupedPDF(pdf, 3, [&](int i) { return pages[std::size_t(i)]; }), VelraPDFExportResult::written);

    int status = 0;
    const std::string check = run("qpdf --check '" + pdf.string() + "'", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    EXPECT_NE(run("qpdf --show-npages '" + pdf.string() + "'").find("3"), std::string::npos);
    const std::string info = run("pdfinfo -f 1 -l 3 '" + pdf.string() + "'");
    for (const char* size : {"320 x 200 pts", "120 x 300 pts", "64 x 64 pts"}) EXPECT_NE(info.find(size), std::string::npos) << info;

    for (int p = 0; p < 3; ++p) {
        const Image& image = *pages[std::size_t(p)];
        const Raster r = rasterise(pdf, p + 1);
        ASSERT_EQ(r.width, image.pixelWidth()) << "page " << p;  // W × H points at 72 dpi
        ASSERT_EQ(r.height, image.pixelHeight()) << "page " << p;
        int off = 0;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const std::uint32_t px = image.pixelAt(x, y);
                const std::uint8_t* got = &r.rgb[(std::size_t(y) * r.width + x) * 3];
                if (got[0] != (px >> 16 & 0xFF) || got[1] != (px >> 8 & 0xFF) || got[2] != (px & 0xFF)) ++off;
            }
        EXPECT_EQ(off, 0) << "page " << p;  // lossless
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{"Three.pdf"});
}

TEST_F(PDFTest, TransparentPixelsGoToASoftMask) {
    const ImageRef half = patterned(40, 30, 128);
    const fs::path pdf = folder / "Mask.pdf";
    ASSERT_EQ(writeGroupedPDF(pdf, 1, [&](int) { return half; }), VelraPDFExportResult::written);
    int status = 0;
    EXPECT_EQ((run("qpdf --check '" + pdf.string() + "'", &status), status), 0);
    EXPECT_NE(run("qpdf --qdf --object-streams=disable '" + pdf.string() + "' -").find("/SMask"), std::string::npos);
    // Over poppler's white paper: colour × coverage + white × (1 − coverage).
    const Raster r = rasterise(pdf, 1);
    ASSERT_EQ(r.width, 40);
    const std::uint32_t px = half->pixelAt(10, 20);  // premultiplied
    const int expected = int(px >> 8 & 0xFF) + (255 - 128);
    EXPECT_NEAR(r.rgb[(20 * 40 + 10) * 3 + 1], expected, 2);
}

TEST_F(PDFTest, APageThatCannotBeMadeLeavesNoFileAndTheOldOneIntact) {
    const fs::path pdf = folder / "Old.pdf";
    ASSERT_TRUE(files::writeAtomically(pdf, std::string_view("old")));
    std::atomic<int> rendered = 0;
    const auto result = writeGroupedPDF(pdf, 12, [&](int i) -> ImageRef {
        ++rendered;
        return i == 1 ? nullptr : patterned(50, 50);
    });
    EXPECT_EQ(result, VelraPDFExportResult::prepareFailed);
    EXPECT_EQ(files::readText(pdf).value_or(""), "old");
    EXPECT_EQ(leftovers(), std::vector<std::string>{"Old.pdf"});
    EXPECT_LT(rendered.load(), 12 + 1);
}

TEST_F(PDFTest, PagesInTheMakingStayWithinTheMemoryBudget) {
    // A 100 × 100 page costs 80 000 bytes while it renders (its source and its result), then 40 000
    // until the writer lets its image go. The budget holds two renders.
    static constexpr std::size_t kRendering = 100 * 100 * 4 * 2, kBudget = 2 * kRendering;
    struct Case {
        const char* name;
        bool sizesKnown;
    } cases[] = {{"sizes given", true}, {"sizes learnt from the first page", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t live = 0, most = 0;
        // Each render waits a little for the budget to be overrun, which only a writer that ignores
        // it allows.
        auto render = [&](int) -> ImageRef {
            std::unique_lock lock(mutex);
            live += kRendering;
            most = std::max(most, live);
            changed.notify_all();
            changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return live > kBudget; });
            live -= kRendering / 2;
            const ImageRef page = patterned(100, 100);
            return ImageRef(page.get(), [page, &mutex, &live](const Image*) {
                std::lock_guard release(mutex);
                live -= kRendering / 2;
            });
        };
        VelraPDFWriteOptions options;
        options.memoryBudget = kBudget;
        if (c.sizesKnown) options.pagePixels = [](int) { return std::size_t(100 * 100); };
        ASSERT_EQ(writeGroupedPDF(folder / "Budget.pdf", 6, render, options), VelraPDFExportResult::written);
        EXPECT_EQ(live, 0u);
        EXPECT_LE(most, kBudget);
        int status = 0;
        EXPECT_EQ((run("qpdf --check '" + (folder / "Budget.pdf").string() + "'", &status), status), 0);
    }
}

TEST_F(PDFTest, AVanishedFolderIsASaveFailure) {
    const fs::path gone = folder / "gone";
    fs::create_directories(gone);
    fs::remove(gone);
    EXPECT_EQ(writeGroupedPDF(gone / "Doc.pdf", 2, [](int) { return patterned(20, 20); }),
              VelraPDFExportResult::saveFailed);
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(PDFTest, AFullDiskIsASaveFailureAndLeavesNothing) {
    const fs::path small = folder / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small disk here";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    // Noise does not compress: a few pages of it are more than the 64 KiB disk holds (ENOSPC).
    auto noise = [](int) {
        std::vector<std::uint32_t> px(200 * 200);
        std::uint32_t s = 12345;
        for (auto& p : px) p = 0xFF000000u | ((s = s * 1103515245u + 12345u) >> 8);
        return Image::fromPixels(200, 200, std::move(px));
    };
    EXPECT_EQ(writeGroupedPDF(small / "Full.pdf", 4, noise), VelraPDFExportResult::saveFailed);
    EXPECT_TRUE(fs::is_empty(small));
}

}  // namespace velra
