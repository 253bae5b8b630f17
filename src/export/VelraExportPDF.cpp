#include "export/VelraExportPDF.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/Files.h"
#include "core/PngEncoder.h"

namespace velra {

namespace {

std::uint32_t bigEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The zlib stream of an 8-bit, non-interlaced RGB PNG: its IDAT chunks joined. None for anything else.
std::optional<std::vector<std::uint8_t>> rgbStreamOfPNG(const std::vector<std::uint8_t>& png) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return std::nullopt;
    std::vector<std::uint8_t> stream;
    bool headerSeen = false;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = bigEndian(&png[at]);
        const char* type = reinterpret_cast<const char*>(&png[at + 4]);
        const std::size_t data = at + 8;
        if (length > png.size() - data - 4) return std::nullopt;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // Bit depth 8, colour type 2 (RGB), no interlacing.
            if (length != 13 || png[data + 8] != 8 || png[data + 9] != 2 || png[data + 12] != 0) return std::nullopt;
            headerSeen = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            stream.insert(stream.end(), png.begin() + long(data), png.begin() + long(data + length));
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at = data + length + 4;
    }
    if (!headerSeen || stream.empty()) return std::nullopt;
    return stream;
}

}  // namespace

std::optional<VelraPDFPageImage> makePDFPageImage(const Image& image, int compressionLevel) {
    VelraPDFPageImage page;
    page.width = image.pixelWidth();
    page.height = image.pixelHeight();
    std::optional<std::vector<std::uint8_t>> png;
    if (image.isOpaque()) {
        png = codec::encodePNG(image, codec::PngEncoderOptions{compressionLevel, 0});
    } else {
        // The colours without their coverage, and the coverage on its own as the soft mask.
        const std::size_t count = std::size_t(page.width) * std::size_t(page.height);
        std::vector<std::uint32_t> colour(count);
        std::vector<std::uint8_t> alpha(count);
        const std::uint32_t* px = image.pixels();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t p = px[i];
            const std::uint32_t a = p >> 24;
            alpha[i] = std::uint8_t(a);
            std::uint32_t out = 0xFF000000u;
            if (a != 0) {
                for (int shift = 0; shift < 24; shift += 8) {
                    const std::uint32_t c = std::min<std::uint32_t>(255, ((p >> shift & 0xFF) * 255 + a / 2) / a);
                    out |= c << shift;
                }
            }
            colour[i] = out;
        }
        const ImageRef opaque = Image::fromPixels(page.width, page.height, std::move(colour));
        if (!opaque) return std::nullopt;
        png = codec::encodePNG(*opaque, codec::PngEncoderOptions{compressionLevel, 0});
        uLongf size = compressBound(uLong(alpha.size()));
        page.alpha.resize(size);
        if (compress2(page.alpha.data(), &size, alpha.data(), uLong(alpha.size()), std::clamp(compressionLevel, 1, 9)) !=
            Z_OK)
            return std::nullopt;
        page.alpha.resize(size);
    }
    if (!png) return std::nullopt;
    auto stream = rgbStreamOfPNG(*png);
    if (!stream) return std::nullopt;
    page.colour = std::move(*stream);
    return page;
}

// ---- Writer ----

VelraPDFStreamWriter::VelraPDFStreamWriter(Sink sink) : sink_(std::move(sink)) {}

bool VelraPDFStreamWriter::put(const std::string& text) {
    offset_ += text.size();
    return sink_(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool VelraPDFStreamWriter::put(const std::vector<std::uint8_t>& bytes) {
    offset_ += bytes.size();
    return sink_(bytes.data(), bytes.size());
}

int VelraPDFStreamWriter::beginObject(int number) {
    if (number == 0) {
        offsets_.push_back(0);
        number = int(offsets_.size());
    }
    offsets_[std::size_t(number - 1)] = offset_;
    return number;
}

bool VelraPDFStreamWriter::begin() {
    offsets_ = {0, 0};  // 1: the catalogue, 2: the page tree, both written at the end
    // A binary comment line tells transfer tools the file is not text.
    return put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

bool VelraPDFStreamWriter::addPage(const VelraPDFPageImage& page) {
    const std::string w = std::to_string(page.width), h = std::to_string(page.height);
    int mask = 0;
    if (!page.alpha.empty()) {
        mask = beginObject();
        const bool ok = put(std::to_string(mask) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " + w + " /Height " +
                            h + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                            std::to_string(page.alpha.size()) + " >>\nstream\n") &&
                        put(page.alpha) && put("\nendstream\nendobj\n");
        if (!ok) return false;
    }
    const int image = beginObject();
    std::string head = std::to_string(image) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + h +
                       " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 "
                       "/Colors 3 /BitsPerComponent 8 /Columns " +
                       w + " >> /Length " + std::to_string(page.colour.size());
    if (mask) head += " /SMask " + std::to_string(mask) + " 0 R";
    if (!put(head + " >>\nstream\n") || !put(page.colour) || !put("\nendstream\nendobj\n")) return false;

    const std::string content = "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Im0 Do\nQ\n";
    const int contents = beginObject();
    if (!put(std::to_string(contents) + " 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
             content + "\nendstream\nendobj\n"))
        return false;
    const int object = beginObject();
    pages_.push_back(object);
    return put(std::to_string(object) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
               "] /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> /Contents " +
               std::to_string(contents) + " 0 R >>\nendobj\n");
}

bool VelraPDFStreamWriter::finish() {
    std::string kids;
    for (int p : pages_) kids += std::to_string(p) + " 0 R ";
    beginObject(2);
    if (!put("2 0 obj\n<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages_.size()) + " >>\nendobj\n"))
        return false;
    beginObject(1);
    if (!put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n")) return false;
    const std::uint64_t xref = offset_;
    std::string table = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    char entry[24];
    for (std::uint64_t at : offsets_) {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(at));
        table += entry;
    }
    table += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
    return put(table);
}

// ---- The whole document ----

VelraPDFExportResult writeGroupedPDF(const std::filesystem::path& path, int pageCount,
                                     const std::function<ImageRef(int)>& renderPage, const VelraPDFWriteOptions& options) {
    if (pageCount <= 0) return VelraPDFExportResult::prepareFailed;
    const int workers = std::clamp(int(std::thread::hardware_concurrency()), 1, pageCount);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<VelraPDFPageImage>> ready(static_cast<std::size_t>(pageCount));
    std::vector<bool> done(std::size_t(pageCount), false);
    int next = 0, written = 0, inFlight = 0;
    std::size_t inFlightBytes = 0, largestSeen = 0;
    bool stop = false;
    // Under the mutex.
    auto cost = [&](int i) -> std::size_t {
        const std::size_t pixels = options.pagePixels ? options.pagePixels(i) : 0;
        if (pixels) return pixels * 4 * 2;
        return largestSeen ? largestSeen : options.memoryBudget;
    };

    auto work = [&] {
        for (;;) {
            int i;
            std::size_t charged;
            {
                std::unique_lock lock(mutex);
                // No more pages taken than there are workers ahead of the writer (the finished ones
                // wait small and compressed), and no more in the making than the budget holds.
                changed.wait(lock, [&] {
                    return stop || next >= pageCount ||
                           (next - written < workers &&
                            (inFlight == 0 || inFlightBytes + cost(next) <= options.memoryBudget));
                });
                if (stop || next >= pageCount) return;
                i = next++;
                charged = cost(i);
                inFlightBytes += charged;
                ++inFlight;
            }
            std::optional<VelraPDFPageImage> page;
            std::size_t pixels = 0;
            if (ImageRef image = renderPage(i)) {
                pixels = std::size_t(image->pixelWidth()) * std::size_t(image->pixelHeight());
                {
                    // The render's source is gone: while it compresses, the page holds its image alone,
                    // and the next render may start in the rest.
                    std::lock_guard lock(mutex);
                    largestSeen = std::max(largestSeen, pixels * 4 * 2);
                    const std::size_t held = std::min(charged, pixels * 4);
                    inFlightBytes -= charged - held;
                    charged = held;
                    changed.notify_all();
                }
                page = makePDFPageImage(*image, options.compressionLevel);
            }
            std::lock_guard lock(mutex);
            inFlightBytes -= charged;
            --inFlight;
            ready[std::size_t(i)] = std::move(page);
            done[std::size_t(i)] = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k) threads.emplace_back(work);

    files::AtomicFileWriter file;
    bool saved = file.open(path);
    VelraPDFStreamWriter writer([&](const std::uint8_t* data, std::size_t size) {
        saved = saved && file.write({data, size});
        return saved;
    });
    writer.begin();
    VelraPDFExportResult result = VelraPDFExportResult::written;
    for (int i = 0; i < pageCount && result == VelraPDFExportResult::written && saved; ++i) {
        std::optional<VelraPDFPageImage> page;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return bool(done[std::size_t(i)]); });
            page = std::move(ready[std::size_t(i)]);
            ready[std::size_t(i)].reset();
        }
        if (!page) result = VelraPDFExportResult::prepareFailed;
        else if (saved) writer.addPage(*page);
        page.reset();
        std::lock_guard lock(mutex);
        ++written;
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    for (auto& t : threads) t.join();
    if (result != VelraPDFExportResult::written) return result;
    if (saved) writer.finish();
    if (!saved || !file.commit()) return VelraPDFExportResult::saveFailed;
    return VelraPDFExportResult::written;
}

}  // namespace velra
