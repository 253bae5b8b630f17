#include "core/Image.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <csetjmp>
#include <cstring>

#include <sys/mman.h>

#include "core/Files.h"
#include "core/PngEncoder.h"

namespace velra {

namespace {

// 2^27 pixels is 512 MiB of ARGB, the most one decoded image may cost; the side limit leaves room for
// tall full-page designs (1440 × 40000 is 58 million pixels) but not for a 1-pixel-high sliver a
// million wide.
constexpr std::uint64_t kMaxSide = 65535;
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 27;

bool sizeIsAcceptable(std::uint64_t w, std::uint64_t h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Fills `out` with the error for an image of w × h that sizeIsAcceptable refused.
void describeTooLarge(char* out, std::size_t size, const char* format, std::uint64_t w, std::uint64_t h) {
    std::snprintf(out, size, "The %s image is too large (%llu × %llu pixels; at most %llu a side and %llu in all)",
                  format, static_cast<unsigned long long>(w), static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(kMaxSide), static_cast<unsigned long long>(kMaxPixels));
}

inline std::uint32_t pack(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// x * a / 255, rounded (exact for all 8-bit inputs).
inline std::uint32_t mul255(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = x * a + 128;
    return (t + (t >> 8)) >> 8;
}

void setError(std::string* error, const std::string& message) {
    if (error) *error = message;
}

// ---- PNG ----

struct PngErrorState {
    std::string message;
};

void pngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    if (state) state->message = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

struct PngReadSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

void pngReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<PngReadSource*>(png_get_io_ptr(png));
    if (length > src->size - src->offset) png_error(png, "Truncated PNG data");
    std::memcpy(out, src->data + src->offset, length);
    src->offset += length;
}

// libpng's transforms to 8-bit colour with alpha in the byte order of a native-endian ARGB word,
// after png_read_info. Errors jump to the caller's setjmp.
int setUpPngRows(png_structp png, png_infop info, png_uint_32 width) {
    int colorType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);

    if (bitDepth == 16) png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png_set_bgr(png);  // B, G, R, A in memory
#else
    png_set_swap_alpha(png);  // A, R, G, B in memory
#endif
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) png_error(png, "Unexpected PNG row layout");
    return passes;
}

// Decodes straight into the pixel buffer: libpng's transforms give 8-bit colour with alpha in the
// byte order of a native-endian ARGB word, so only premultiplication is left for us. Kept free of
// objects with destructors between setjmp and longjmp.
// Premultiplied: a straight-alpha pixel as the images hold it.
inline std::uint32_t premultiplied(std::uint32_t px) {
    const std::uint32_t a = px >> 24;
    return a == 255 ? px : pack(a, mul255((px >> 16) & 0xFF, a), mul255((px >> 8) & 0xFF, a), mul255(px & 0xFF, a));
}

// With `minLongSide` above 0 and a file that is not interlaced, the rows are read one at a time and
// each square of n x n pixels (smaller at the right and bottom edges) is averaged into one, n the
// largest whole reduction that keeps the long side at least `minLongSide`: a large screenshot drawn
// small never takes its full size in memory. Else the full size.
// `pixels` come out premultiplied; `width` and `height` are what they hold.
bool decodePngPixels(const std::uint8_t* data, std::size_t size, std::vector<std::uint32_t>& pixels,
                     std::vector<png_bytep>& rows, png_uint_32& width, png_uint_32& height, std::string& message,
                     int minLongSide = 0) {
    PngErrorState state;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!png) {
        message = "Out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        message = "Out of memory";
        return false;
    }
    PngReadSource source{data, size, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        message = state.message.empty() ? "Invalid PNG data" : state.message;
        return false;
    }
    png_set_read_fn(png, &source, pngReadFromMemory);
    png_set_user_limits(png, 1u << 20, 1u << 20);
    png_read_info(png, info);

    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    if (!sizeIsAcceptable(width, height)) {
        char tooLarge[160];
        describeTooLarge(tooLarge, sizeof tooLarge, "PNG", width, height);
        png_error(png, tooLarge);
    }
    const int passes = setUpPngRows(png, info, width);

    const png_uint_32 reduction =
        minLongSide > 0 ? std::max<png_uint_32>(1, std::max(width, height) / static_cast<png_uint_32>(minLongSide)) : 1;
    if (reduction > 1 && passes == 1) {
        const png_uint_32 fullWidth = width, fullHeight = height;
        width = (fullWidth + reduction - 1) / reduction;
        height = (fullHeight + reduction - 1) / reduction;
        pixels.resize(static_cast<std::size_t>(width) * height);
        // One source row, and the sums of the output row being gathered (A, R, G, B per pixel).
        std::vector<std::uint32_t> row(fullWidth);
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 4);
        for (png_uint_32 y = 0; y < fullHeight; ++y) {
            png_read_row(png, reinterpret_cast<png_bytep>(row.data()), nullptr);
            for (png_uint_32 x = 0; x < fullWidth; ++x) {
                const std::uint32_t px = premultiplied(row[x]);
                std::uint32_t* sum = &sums[static_cast<std::size_t>(x / reduction) * 4];
                sum[0] += px >> 24;
                sum[1] += (px >> 16) & 0xFF;
                sum[2] += (px >> 8) & 0xFF;
                sum[3] += px & 0xFF;
            }
            const bool lastOfBand = (y + 1) % reduction == 0 || y + 1 == fullHeight;
            if (!lastOfBand) continue;
            const png_uint_32 bandHeight = y % reduction + 1;
            std::uint32_t* out = pixels.data() + static_cast<std::size_t>(y / reduction) * width;
            for (png_uint_32 x = 0; x < width; ++x) {
                const std::uint32_t count = std::min(reduction, fullWidth - x * reduction) * bandHeight;
                std::uint32_t* sum = &sums[static_cast<std::size_t>(x) * 4];
                out[x] = pack((sum[0] + count / 2) / count, (sum[1] + count / 2) / count, (sum[2] + count / 2) / count,
                              (sum[3] + count / 2) / count);
            }
            std::fill(sums.begin(), sums.end(), 0u);
        }
    } else {
        pixels.resize(static_cast<std::size_t>(width) * height);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = reinterpret_cast<png_bytep>(pixels.data() + static_cast<std::size_t>(y) * width);
        png_read_image(png, rows.data());
        for (auto& px : pixels) px = premultiplied(px);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// A PNG without interlacing whose long side is above `longSide`, its rows area-averaged into
// `scaler` as they are inflated (`row` holds one), so that it comes out with that long side. False
// with `interlaced` set for an interlaced file, whose passes need every row held; false with
// `whole` set when the picture is not larger than that. Kept free of objects with destructors
// between setjmp and longjmp.
bool decodePngScaled(const std::uint8_t* data, std::size_t size, int longSide, AreaDownscaler& scaler,
                     std::vector<std::uint32_t>& row, bool& interlaced, bool& whole, std::string& message) {
    PngErrorState state;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        message = "Out of memory";
        return false;
    }
    PngReadSource source{data, size, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        message = state.message.empty() ? "Invalid PNG data" : state.message;
        return false;
    }
    png_set_read_fn(png, &source, pngReadFromMemory);
    png_set_user_limits(png, 1u << 20, 1u << 20);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!sizeIsAcceptable(width, height)) {
        char tooLarge[160];
        describeTooLarge(tooLarge, sizeof tooLarge, "PNG", width, height);
        png_error(png, tooLarge);
    }
    interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const auto target = scaledToLongSide(int(width), int(height), longSide);
    whole = target.first == int(width) && target.second == int(height);
    if (interlaced || whole) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    setUpPngRows(png, info, width);
    if (!scaler.start(int(width), int(height), target.first, target.second)) png_error(png, "Out of memory");
    row.resize(width);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, reinterpret_cast<png_bytep>(row.data()), nullptr);
        for (auto& px : row) px = premultiplied(px);
        scaler.addRow(row.data());
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Rows y to y + h of a PNG without interlacing read one at a time from `file`, columns x to x + w
// kept: the rows past the region are never inflated. False for an interlaced file (whose passes
// need every row held), leaving `interlaced` set. Kept free of objects with destructors between
// setjmp and longjmp.
bool decodePngRegionPixels(std::FILE* file, int x, int y, int w, int h, std::vector<std::uint32_t>& pixels,
                           std::vector<std::uint32_t>& row, bool& interlaced, std::string& message) {
    PngErrorState state;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        message = "Out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        message = state.message.empty() ? "Invalid PNG data" : state.message;
        return false;
    }
    png_init_io(png, file);
    png_set_user_limits(png, 1u << 20, 1u << 20);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (interlaced || !sizeIsAcceptable(width, height) || x < 0 || y < 0 || w <= 0 || h <= 0 ||
        png_uint_32(x) + png_uint_32(w) > width || png_uint_32(y) + png_uint_32(h) > height)
        png_error(png, interlaced ? "Interlaced PNG" : "Region outside the PNG");
    setUpPngRows(png, info, width);
    row.resize(width);
    pixels.clear();
    pixels.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));  // filled row by row, never zeroed
    for (int r = 0; r < y + h; ++r) {
        png_read_row(png, reinterpret_cast<png_bytep>(row.data()), nullptr);
        if (r >= y) pixels.insert(pixels.end(), row.data() + x, row.data() + x + w);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void premultiply(std::vector<std::uint32_t>& pixels) {
    for (auto& px : pixels) px = premultiplied(px);
}

ImageRef decodePng(const std::uint8_t* data, std::size_t size, std::string* error, int minLongSide = 0) {
    std::vector<std::uint32_t> pixels;
    std::vector<png_bytep> rows;
    png_uint_32 width = 0, height = 0;
    std::string message;
    if (!decodePngPixels(data, size, pixels, rows, width, height, message, minLongSide)) {
        setError(error, message);
        return nullptr;
    }
    return Image::fromPixels(static_cast<int>(width), static_cast<int>(height), std::move(pixels));
}

// ---- JPEG ----

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegOutputMessage(j_common_ptr) {}

// libjpeg pads a file that ends early with grey and calls it a success; a cut-off file is an error.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegErrorExit(cinfo);
}

// With `minLongSide` above 0 the decoder scales by itself, to the smallest n/8 of the full size whose
// long side is still at least that: the inverse DCT then works on fewer coefficients and no pixel
// memory is spent on the full size.
// With `scaler`, the picture comes out with its long side exactly `minLongSide`: the decoder's rows
// are area-averaged into `scaler` as they come (`pixels` only holds one of them), unless the
// decoder's scaling already gave that size.
bool decodeJpegInto(const std::uint8_t* data, std::size_t size, int minLongSide, std::vector<std::uint32_t>& pixels,
                    std::vector<std::uint8_t>& row, int& width, int& height, std::string& message,
                    AreaDownscaler* scaler = nullptr, bool* scaled = nullptr) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    err.message[0] = '\0';
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.output_message = jpegOutputMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        message = err.message[0] ? err.message : "Invalid JPEG data";
        return false;
    }
    err.mgr.emit_message = jpegEmitMessage;
    jpeg_create_decompress(&cinfo);
    // A progressive file keeps every coefficient of the image; with no backing store, a file that
    // would need more than this is refused instead of taking gigabytes.
    cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Before jpeg_start_decompress: a progressive file gets buffers for the whole image there.
    if (!sizeIsAcceptable(cinfo.image_width, cinfo.image_height)) {
        describeTooLarge(err.message, sizeof err.message, "JPEG", cinfo.image_width, cinfo.image_height);
        std::longjmp(err.jump, 1);
    }
    const std::uint64_t longSide = std::max(cinfo.image_width, cinfo.image_height);
    for (unsigned n = 1; minLongSide > 0 && n < 8; ++n)
        if (longSide * n >= static_cast<std::uint64_t>(minLongSide) * 8) {
            cinfo.scale_num = n;
            cinfo.scale_denom = 8;
            break;
        }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGB;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    const int components = cinfo.output_components;
    // Adobe writes CMYK inverted; that is what nearly every CMYK JPEG in the wild carries.
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    if (scaler && minLongSide > 0) {
        const auto [targetWidth, targetHeight] =
            scaledToLongSide(int(cinfo.image_width), int(cinfo.image_height), minLongSide);
        if (targetWidth != width || targetHeight != height) {
            if (!scaler->start(width, height, targetWidth, targetHeight)) {
                std::snprintf(err.message, sizeof err.message, "Out of memory");
                std::longjmp(err.jump, 1);
            }
            *scaled = true;
        }
    }
    const bool throughScaler = scaled && *scaled;
    pixels.resize(throughScaler ? static_cast<std::size_t>(width) : static_cast<std::size_t>(width) * height);
    row.resize(static_cast<std::size_t>(width) * components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rowPtr = row.data();
        std::size_t y = cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &rowPtr, 1);
        std::uint32_t* dst = pixels.data() + (throughScaler ? 0 : y * width);
        const std::uint8_t* s = row.data();
        for (int x = 0; x < width; ++x, s += components) {
            if (cmyk) {
                std::uint32_t c = s[0], m = s[1], yy = s[2], k = s[3];
                if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                dst[x] = pack(255, mul255(c, k), mul255(m, k), mul255(yy, k));
            } else {
                dst[x] = pack(255, s[0], s[1], s[2]);
            }
        }
        if (throughScaler) scaler->addRow(dst);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// The encoder's MCU height: jpeg_set_defaults samples chroma 4:2:0, 16 × 16 pixels per MCU.
constexpr int kJpegMcu = 16;

// Rows [first, last) of `image` as one baseline JPEG of their own, with a restart marker after
// every `restartInterval` MCUs when that is above 0. Opaque images are read where they lie
// (BGRX); others are composited over white a row at a time.
// `row` is the caller's: nothing with a destructor may change between setjmp and a longjmp.
bool encodeJpegRows(const Image& image, int quality, bool opaque, int first, int last, unsigned restartInterval,
                    std::vector<std::uint8_t>& row, unsigned char*& buffer, unsigned long& bufferSize) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.output_message = jpegOutputMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &bufferSize);
    const int width = image.pixelWidth();
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(last - first);
    // ARGB words lie in memory as B, G, R, A on a little-endian machine.
    const bool direct = opaque && std::endian::native == std::endian::little;
    cinfo.input_components = direct ? 4 : 3;
    cinfo.in_color_space = direct ? JCS_EXT_BGRX : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.restart_interval = restartInterval;
    jpeg_start_compress(&cinfo, TRUE);
    if (!direct) row.resize(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint32_t* src = image.pixels() + static_cast<std::size_t>(first + int(cinfo.next_scanline)) * width;
        if (direct) {
            JSAMPROW rows[kJpegMcu];
            const int count = std::min<int>(kJpegMcu, int(cinfo.image_height - cinfo.next_scanline));
            for (int i = 0; i < count; ++i)
                rows[i] = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(src + static_cast<std::size_t>(i) * width));
            jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
            continue;
        }
        std::uint8_t* d = row.data();
        for (int x = 0; x < width; ++x, d += 3) {
            std::uint32_t px = src[x];
            // Premultiplied colour over white: c + (1 - a) * 255.
            std::uint32_t under = 255 - (px >> 24);
            d[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((px >> 16) & 0xFF) + under));
            d[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((px >> 8) & 0xFF) + under));
            d[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (px & 0xFF) + under));
        }
        JSAMPROW rowPtr = row.data();
        jpeg_write_scanlines(&cinfo, &rowPtr, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Where a JPEG of ours keeps its frame height (two bytes) and where its entropy-coded data begins,
// which runs to the EOI marker in its last two bytes.
struct JpegLayout {
    std::size_t frameHeight = 0, scanData = 0;
};
std::optional<JpegLayout> jpegLayout(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[size - 2] != 0xFF || data[size - 1] != 0xD9)
        return std::nullopt;
    JpegLayout layout;
    for (std::size_t at = 2; at + 4 <= size;) {
        if (data[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = data[at + 1];
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (marker == 0xC0 && length >= 8) layout.frameHeight = at + 5;
        if (marker == 0xDA) {
            layout.scanData = at + 2 + length;
            if (!layout.frameHeight || layout.scanData > size - 2) return std::nullopt;
            return layout;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

// ---- Image ----

namespace {
// From this size a buffer has pages of its own.
constexpr std::size_t kMappedBytes = std::size_t{1} << 20;
}  // namespace

ImagePixels::ImagePixels(std::size_t count) {
    if (count == 0 || count > SIZE_MAX / 4) return;
    const std::size_t bytes = count * 4;
    if (bytes >= kMappedBytes) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return;
        data_ = static_cast<std::uint32_t*>(block);
        mapped_ = true;
    } else {
        data_ = static_cast<std::uint32_t*>(std::malloc(bytes));
        if (!data_) return;
    }
    count_ = count;
}

ImagePixels& ImagePixels::operator=(ImagePixels&& other) noexcept {
    if (this == &other) return *this;
    this->~ImagePixels();
    data_ = std::exchange(other.data_, nullptr);
    count_ = std::exchange(other.count_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    return *this;
}

ImagePixels::~ImagePixels() {
    if (!data_) return;
    if (mapped_)
        munmap(data_, count_ * 4);
    else
        std::free(data_);
    data_ = nullptr;
}

ImageRef Image::fromPixels(int width, int height, std::vector<std::uint32_t> pixels, double scale) {
    if (width <= 0 || height <= 0) return nullptr;
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return nullptr;
    return ImageRef(new Image(width, height, std::move(pixels), scale));
}

ImageRef Image::fromBuffer(int width, int height, ImagePixels pixels, double scale) {
    if (width <= 0 || height <= 0 || !pixels) return nullptr;
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return nullptr;
    return ImageRef(new Image(width, height, std::move(pixels), scale));
}

ImageRef Image::copyFrom(int width, int height, const std::uint8_t* data, int stride, double scale) {
    if (width <= 0 || height <= 0 || !data || stride < width * 4) return nullptr;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * width, data + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(width) * 4);
    return fromPixels(width, height, std::move(pixels), scale);
}

ImageRef Image::filled(int width, int height, std::uint32_t argb, double scale) {
    if (width <= 0 || height <= 0) return nullptr;
    return fromPixels(width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, argb), scale);
}

bool Image::isOpaque() const {
    const std::uint32_t* end = data_ + static_cast<std::size_t>(width_) * height_;
    for (const std::uint32_t* px = data_; px != end; ++px)
        if ((*px >> 24) != 0xFF) return false;
    return true;
}

ImageRef Image::withScale(double scale) const {
    const std::size_t count = static_cast<std::size_t>(width_) * height_;
    ImagePixels copy(count);
    if (!copy) return nullptr;
    std::memcpy(copy.data(), data_, count * 4);
    return ImageRef(new Image(width_, height_, std::move(copy), scale));
}

ImageRef Image::cropped(int x, int y, int width, int height) const {
    // Clip in 64 bits so huge rectangles cannot overflow.
    long long x0 = std::max<long long>(x, 0), y0 = std::max<long long>(y, 0);
    long long x1 = std::min<long long>(static_cast<long long>(x) + width, width_);
    long long y1 = std::min<long long>(static_cast<long long>(y) + height, height_);
    if (x1 <= x0 || y1 <= y0) return nullptr;
    int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    for (int row = 0; row < h; ++row)
        std::memcpy(px.data() + static_cast<std::size_t>(row) * w,
                    data_ + static_cast<std::size_t>(y0 + row) * width_ + x0,
                    static_cast<std::size_t>(w) * 4);
    return ImageRef(new Image(w, h, std::move(px), scale_));
}

// ---- scaling ----

namespace {
// Shares in fixed point: each output pixel's sum exactly 1 << kShareBits.
constexpr int kShareBits = 14;
}  // namespace

std::pair<int, int> scaledToLongSide(int width, int height, int longSide) {
    const int full = std::max(width, height);
    if (longSide <= 0 || longSide >= full) return {width, height};
    const double s = double(longSide) / full;
    return {std::max(1, int(std::lround(width * s))), std::max(1, int(std::lround(height * s)))};
}

AreaDownscaler::Taps AreaDownscaler::areaTaps(int from, int to) {
    Taps taps;
    const double scale = double(from) / to;
    for (int o = 0; o < to; ++o) {
        const double start = o * scale, end = std::min(double(from), (o + 1) * scale);
        const int first = int(start), last = std::min(from, int(std::ceil(end)));
        taps.first.push_back(first);
        taps.count.push_back(last - first);
        taps.offset.push_back(int(taps.shares.size()));
        std::uint32_t total = 0, largest = 0;
        std::size_t largestAt = taps.shares.size();
        for (int i = first; i < last; ++i) {
            const double cover = std::min(end, i + 1.0) - std::max(start, double(i));
            const auto share = std::uint32_t(std::lround(cover / scale * (1 << kShareBits)));
            if (share > largest) largest = share, largestAt = taps.shares.size();
            taps.shares.push_back(share);
            total += share;
        }
        // Rounding leftovers go to the largest share, so flat colour stays exactly flat.
        taps.shares[largestAt] += (1u << kShareBits) - total;
    }
    return taps;
}

bool AreaDownscaler::start(int sourceWidth, int sourceHeight, int width, int height) {
    if (width <= 0 || height <= 0 || width > sourceWidth || height > sourceHeight) return false;
    pixels_ = ImagePixels(std::size_t(width) * std::size_t(height));
    if (!pixels_) return false;
    sourceWidth_ = sourceWidth;
    width_ = width;
    height_ = height;
    nextSourceRow_ = nextRow_ = 0;
    across_ = areaTaps(sourceWidth, width);
    down_ = areaTaps(sourceHeight, height);
    averaged_.assign(std::size_t(width) * 4, 0);
    for (auto& sums : sums_) sums.assign(std::size_t(width) * 4, 0);
    return true;
}

void AreaDownscaler::addRow(const std::uint32_t* in) {
    if (!pixels_ || nextRow_ >= height_) return;
    const int r = nextSourceRow_++;
    // Across first, four channels a pixel with 8 bits kept below the byte.
    std::uint16_t* out = averaged_.data();
    for (int x = 0; x < width_; ++x, out += 4) {
        std::uint32_t a = 0, red = 0, g = 0, b = 0;
        const std::uint32_t* share = across_.shares.data() + across_.offset[std::size_t(x)];
        const std::uint32_t* p = in + across_.first[std::size_t(x)];
        for (int k = 0; k < across_.count[std::size_t(x)]; ++k) {
            a += (p[k] >> 24) * share[k];
            red += ((p[k] >> 16) & 0xFF) * share[k];
            g += ((p[k] >> 8) & 0xFF) * share[k];
            b += (p[k] & 0xFF) * share[k];
        }
        constexpr std::uint32_t half = 1u << (kShareBits - 9);
        out[0] = std::uint16_t((a + half) >> (kShareBits - 8));
        out[1] = std::uint16_t((red + half) >> (kShareBits - 8));
        out[2] = std::uint16_t((g + half) >> (kShareBits - 8));
        out[3] = std::uint16_t((b + half) >> (kShareBits - 8));
    }
    // Then into each output row the source row lies in (two at most, the picture being made
    // smaller); a row whose last source row this is is done.
    for (int y = nextRow_; y < height_ && down_.first[std::size_t(y)] <= r; ++y) {
        const int k = r - down_.first[std::size_t(y)];
        if (k >= down_.count[std::size_t(y)]) continue;
        const std::uint32_t share = down_.shares[std::size_t(down_.offset[std::size_t(y)] + k)];
        std::vector<std::uint32_t>& sums = sums_[y & 1];
        for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += averaged_[i] * share;
        if (k != down_.count[std::size_t(y)] - 1) continue;
        constexpr std::uint32_t half = 1u << (kShareBits + 7);
        std::uint32_t* row = pixels_.data() + std::size_t(y) * std::size_t(width_);
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t* s = sums.data() + std::size_t(x) * 4;
            row[x] = ((s[0] + half) >> (kShareBits + 8)) << 24 | ((s[1] + half) >> (kShareBits + 8)) << 16 |
                     ((s[2] + half) >> (kShareBits + 8)) << 8 | ((s[3] + half) >> (kShareBits + 8));
        }
        std::fill(sums.begin(), sums.end(), 0u);
        nextRow_ = y + 1;
    }
}

ImageRef AreaDownscaler::finish() {
    if (!pixels_ || nextRow_ < height_) return nullptr;
    return Image::fromBuffer(width_, height_, std::move(pixels_));
}

ImageRef areaDownscaled(const Image& image, int width, int height) {
    AreaDownscaler scaler;
    if (!scaler.start(image.pixelWidth(), image.pixelHeight(), width, height)) return nullptr;
    for (int y = 0; y < image.pixelHeight(); ++y) scaler.addRow(image.pixels() + std::size_t(y) * image.pixelWidth());
    return scaler.finish();
}

// ---- codecs ----

namespace codec {

namespace {

std::uint32_t bigEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

std::uint32_t littleEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

std::optional<ImageProbe> sized(ImageFormat format, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return ImageProbe{format, width, height};
}

std::optional<ImageProbe> probePng(const std::uint8_t* data, std::size_t size) {
    // Signature, then IHDR must be the first chunk: length 13, type, width, height.
    if (size < 24 || bigEndian(data + 8, 4) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return std::nullopt;
    const std::uint32_t width = bigEndian(data + 16, 4), height = bigEndian(data + 20, 4);
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::nullopt;
    return sized(ImageFormat::png, width, height);
}

// The orientation tag (0x0112) of IFD0 in an EXIF block (a TIFF structure); 1 when there is none
// or it is out of range.
int exifOrientation(const std::uint8_t* tiff, std::size_t size) {
    if (size < 8) return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    auto read = [&](std::size_t at, int bytes) { return little ? littleEndian(tiff + at, bytes) : bigEndian(tiff + at, bytes); };
    if (read(2, 2) != 42) return 1;
    const std::size_t ifd = read(4, 4);
    if (ifd > size - 2) return 1;
    const std::size_t entries = read(ifd, 2);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + i * 12;
        if (size < 12 || entry > size - 12) return 1;
        if (read(entry, 2) != 0x0112) continue;
        // SHORT, one value, in the first two bytes of the value field.
        if (read(entry + 2, 2) != 3 || read(entry + 4, 4) != 1) return 1;
        const std::uint32_t value = read(entry + 8, 2);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

struct JpegHeader {
    std::uint32_t width = 0, height = 0;  // as stored, before any orientation
    int orientation = 1;
};

// Walks the marker segments after SOI to the first frame header (SOF0..SOF15 but DHT, JPG, DAC),
// taking the orientation from the first EXIF segment on the way. None when the file is malformed
// before its frame header.
std::optional<JpegHeader> readJpegHeader(const std::uint8_t* data, std::size_t size) {
    JpegHeader header;
    bool sawExif = false;
    std::size_t i = 2;
    while (i < size) {
        if (data[i] != 0xFF) return std::nullopt;
        while (i < size && data[i] == 0xFF) ++i;  // fill bytes
        if (i >= size) return std::nullopt;
        const std::uint8_t marker = data[i++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before scan
        if (i + 2 > size) return std::nullopt;
        const std::size_t length = bigEndian(data + i, 2);
        if (length < 2) return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || i + 7 > size) return std::nullopt;
            header.width = bigEndian(data + i + 5, 2);
            header.height = bigEndian(data + i + 3, 2);
            return header;
        }
        static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && !sawExif && length >= 2 + sizeof kExif && i + length <= size &&
            std::memcmp(data + i + 2, kExif, sizeof kExif) == 0) {
            sawExif = true;
            header.orientation = exifOrientation(data + i + 2 + sizeof kExif, length - 2 - sizeof kExif);
        }
        i += length;
    }
    return std::nullopt;
}

bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

std::optional<ImageProbe> probeJpeg(const std::uint8_t* data, std::size_t size) {
    const auto header = readJpegHeader(data, size);
    if (!header) return std::nullopt;
    return swapsSides(header->orientation) ? sized(ImageFormat::jpeg, header->height, header->width)
                                           : sized(ImageFormat::jpeg, header->width, header->height);
}

std::optional<ImageProbe> probeGif(const std::uint8_t* data, std::size_t size) {
    if (size < 13) return std::nullopt;  // signature and logical screen descriptor
    return sized(ImageFormat::gif, littleEndian(data + 6, 2), littleEndian(data + 8, 2));
}

std::optional<ImageProbe> probeWebp(const std::uint8_t* data, std::size_t size) {
    // RIFF header, then the first chunk tells the kind: VP8X (extended, canvas size), VP8 (lossy
    // key frame) or VP8L (lossless).
    if (size < 30) return std::nullopt;
    const std::uint8_t* chunk = data + 12;
    const std::uint8_t* payload = chunk + 8;
    if (std::memcmp(chunk, "VP8X", 4) == 0)
        return sized(ImageFormat::webp, littleEndian(payload + 4, 3) + 1, littleEndian(payload + 7, 3) + 1);
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        if (payload[3] != 0x9D || payload[4] != 0x01 || payload[5] != 0x2A) return std::nullopt;
        return sized(ImageFormat::webp, littleEndian(payload + 6, 2) & 0x3FFF, littleEndian(payload + 8, 2) & 0x3FFF);
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (payload[0] != 0x2F) return std::nullopt;
        const std::uint32_t bits = littleEndian(payload + 1, 4);
        return sized(ImageFormat::webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    return std::nullopt;
}

}  // namespace

ImageRef applyOrientation(ImageRef image, int orientation) {
    if (!image || orientation < 2 || orientation > 8) return image;
    const int w = image->pixelWidth(), h = image->pixelHeight();
    const bool swapped = orientation >= 5;
    const int outWidth = swapped ? h : w, outHeight = swapped ? w : h;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    const std::uint32_t* src = image->pixels();
    for (int y = 0; y < outHeight; ++y) {
        std::uint32_t* out = pixels.data() + static_cast<std::size_t>(y) * outWidth;
        for (int x = 0; x < outWidth; ++x) {
            // The stored pixel that is shown at (x, y).
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;                   // mirrored
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;   // turned half round
                case 4: sy = h - 1 - y; break;                   // flipped
                case 5: sx = y, sy = x; break;                   // transposed
                case 6: sx = y, sy = h - 1 - x; break;           // to be turned clockwise
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;   // transversed
                case 8: sx = w - 1 - y, sy = x; break;           // to be turned anticlockwise
            }
            out[x] = src[static_cast<std::size_t>(sy) * w + sx];
        }
    }
    return Image::fromPixels(outWidth, outHeight, std::move(pixels), image->scale());
}

ImageRef decode(const std::uint8_t* data, std::size_t size, std::string* error) {
    return decodeForLongSide(data, size, 0, error);
}

ImageRef decodeForLongSide(const std::uint8_t* data, std::size_t size, int longSide, std::string* error) {
    if (!data || size < 8) {
        setError(error, "Not an image");
        return nullptr;
    }
    if (png_sig_cmp(const_cast<png_bytep>(data), 0, 8) == 0) return decodePng(data, size, error, longSide);
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        std::vector<std::uint32_t> pixels;
        std::vector<std::uint8_t> row;
        int width = 0, height = 0;
        std::string message;
        if (!decodeJpegInto(data, size, longSide, pixels, row, width, height, message)) {
            setError(error, message);
            return nullptr;
        }
        const auto header = readJpegHeader(data, size);
        return applyOrientation(Image::fromPixels(width, height, std::move(pixels)), header ? header->orientation : 1);
    }
    setError(error, "Not a PNG or JPEG image");
    return nullptr;
}

ImageRef decodeAtLongSide(const std::uint8_t* data, std::size_t size, int longSide, std::string* error) {
    if (longSide <= 0 || !data || size < 8) return decode(data, size, error);
    AreaDownscaler scaler;
    if (png_sig_cmp(const_cast<png_bytep>(data), 0, 8) == 0) {
        std::vector<std::uint32_t> row;
        bool interlaced = false, whole = false;
        std::string message;
        if (decodePngScaled(data, size, longSide, scaler, row, interlaced, whole, message)) return scaler.finish();
        if (!interlaced && !whole) {
            setError(error, message);
            return nullptr;
        }
        const ImageRef full = decodePng(data, size, error);
        if (!full || whole) return full;
        const auto [width, height] = scaledToLongSide(full->pixelWidth(), full->pixelHeight(), longSide);
        return areaDownscaled(*full, width, height);
    }
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        std::vector<std::uint32_t> pixels;
        std::vector<std::uint8_t> row;
        int width = 0, height = 0;
        bool scaled = false;
        std::string message;
        if (!decodeJpegInto(data, size, longSide, pixels, row, width, height, message, &scaler, &scaled)) {
            setError(error, message);
            return nullptr;
        }
        const auto header = readJpegHeader(data, size);
        ImageRef image = scaled ? scaler.finish() : Image::fromPixels(width, height, std::move(pixels));
        return applyOrientation(std::move(image), header ? header->orientation : 1);
    }
    setError(error, "Not a PNG or JPEG image");
    return nullptr;
}

std::optional<ImageProbe> probe(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 4) return std::nullopt;
    if (size >= 8 && png_sig_cmp(const_cast<png_bytep>(data), 0, 8) == 0) return probePng(data, size);
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return probeJpeg(data, size);
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return probeGif(data, size);
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return probeWebp(data, size);
    return std::nullopt;
}

bool isDecodableSize(std::uint64_t pixelWidth, std::uint64_t pixelHeight) {
    return sizeIsAcceptable(pixelWidth, pixelHeight);
}

ImageRef decodeFile(const std::filesystem::path& path, std::string* error) {
    auto bytes = files::readRegularFile(path, kMaxImageFileBytes, error);
    if (!bytes) return nullptr;
    return decode(bytes->data(), bytes->size(), error);
}

ImageRef decodePNGFileRegion(const std::filesystem::path& path, int x, int y, int width, int height,
                             std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) {
        setError(error, "Cannot open " + path.string());
        return nullptr;
    }
    std::vector<std::uint32_t> pixels, row;
    bool interlaced = false;
    std::string message;
    const bool ok = decodePngRegionPixels(file, x, y, width, height, pixels, row, interlaced, message);
    std::fclose(file);
    if (!ok && interlaced) {
        // Its passes need the whole picture: decoded whole, the region copied.
        const ImageRef whole = decodeImageFile(path, error);
        if (!whole || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > whole->pixelWidth() ||
            y + height > whole->pixelHeight())
            return nullptr;
        return Image::copyFrom(width, height, whole->bytes() + std::size_t(y) * whole->stride() + std::size_t(x) * 4,
                               whole->stride());
    }
    if (!ok) {
        setError(error, message);
        return nullptr;
    }
    premultiply(pixels);
    return Image::fromPixels(width, height, std::move(pixels));
}

std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image, int compressionLevel) {
    return encodePNG(image, PngEncoderOptions{.compressionLevel = compressionLevel});
}

bool writePNG(const Image& image, const std::filesystem::path& path, int compressionLevel, std::string* error) {
    auto data = encodePNG(image, compressionLevel);
    if (!data) {
        setError(error, "Cannot encode the PNG image");
        return false;
    }
    return files::writeAtomically(path, std::span<const std::uint8_t>(*data), 0644, error);
}

std::optional<std::vector<std::uint8_t>> encodeJPEG(const Image& image, int quality, int strips) {
    const int width = image.pixelWidth(), height = image.pixelHeight();
    if (width <= 0 || height <= 0) return std::nullopt;
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) return std::nullopt;
    quality = std::clamp(quality, 0, 100);
    const bool opaque = image.isOpaque();

    // Strips of whole MCU rows, each one restart interval, encoded side by side: restart markers
    // reset the decoder's state, so the strips' scans join into the one scan of a standard file
    // whose pixels are those of a single-threaded encode.
    const int mcuRows = (height + kJpegMcu - 1) / kJpegMcu, mcusPerRow = (width + kJpegMcu - 1) / kJpegMcu;
    if (strips <= 0) {
        constexpr std::size_t kPixelsPerStrip = 512 * 1024;
        strips = int(std::clamp<std::size_t>(std::size_t(width) * std::size_t(height) / kPixelsPerStrip, 1,
                                             std::size_t(std::max(1, allowedEncoderThreads()))));
    }
    // A restart interval counts at most 65535 MCUs.
    const int rowsPerStrip = std::min((mcuRows + strips - 1) / std::max(strips, 1), std::max(1, 65535 / mcusPerRow));
    const int count = (mcuRows + rowsPerStrip - 1) / rowsPerStrip;

    struct Part {
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        bool ok = false;
    };
    std::vector<Part> parts(static_cast<std::size_t>(count));
    const unsigned interval = count > 1 ? unsigned(rowsPerStrip * mcusPerRow) : 0;
    runOnEncoderThreads(count, [&](int i) {
        const int first = i * rowsPerStrip * kJpegMcu, last = std::min(height, first + rowsPerStrip * kJpegMcu);
        Part& part = parts[std::size_t(i)];
        std::vector<std::uint8_t> row;
        part.ok = encodeJpegRows(image, quality, opaque, first, last, interval, row, part.buffer, part.size);
    });
    std::optional<std::vector<std::uint8_t>> out;
    std::vector<JpegLayout> layouts;
    bool ok = true;
    for (const Part& part : parts) {
        const auto layout = part.ok && part.buffer ? jpegLayout(part.buffer, part.size) : std::nullopt;
        if (!layout) ok = false;
        else layouts.push_back(*layout);
    }
    if (ok) {
        std::size_t total = 2;
        for (std::size_t i = 0; i < parts.size(); ++i) total += parts[i].size + 2;
        out.emplace();
        out->reserve(total);
        // The first strip's headers with the whole height, then each strip's scan after a restart
        // marker numbered 0 … 7 in turn, then one EOI.
        out->insert(out->end(), parts[0].buffer, parts[0].buffer + parts[0].size - 2);
        (*out)[layouts[0].frameHeight] = static_cast<std::uint8_t>(height >> 8);
        (*out)[layouts[0].frameHeight + 1] = static_cast<std::uint8_t>(height);
        for (std::size_t i = 1; i < parts.size(); ++i) {
            out->push_back(0xFF);
            out->push_back(static_cast<std::uint8_t>(0xD0 + (i - 1) % 8));
            out->insert(out->end(), parts[i].buffer + layouts[i].scanData, parts[i].buffer + parts[i].size - 2);
        }
        out->push_back(0xFF);
        out->push_back(0xD9);
    }
    for (Part& part : parts) std::free(part.buffer);
    return out;
}

}  // namespace codec

}  // namespace velra
