/*
 * Blurs and saturates a PixelBuffer in place, and interpolates the strength of a variable blur.
 * gaussianBlur turns sigma into three box widths, then runs each box along the rows into a scratch
 * buffer and down the columns back into the image. Running sums keep the cost per pixel nearly
 * independent of the radius.
 */
#include "ui/BlurKernel.h"

#include <algorithm>
#include <cmath>

namespace velra {

std::vector<int> gaussianBoxes(double sigma) {
    // Ideal averaging-filter width for three passes, then a mix of the two nearest odd widths.
    const int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = int(std::floor(ideal));
    // An odd width keeps the box centred on its pixel.
    if (wl % 2 == 0) --wl;
    wl = std::max(wl, 1);
    const int wu = wl + 2;
    // A box of width w has variance (w * w - 1) / 12; this solves for how many of the three take
    // wl so that the variances add up to sigma squared. Sigma 2 gives ideal 4.12, wl 3, wu 5,
    // mIdeal 1.5, m 2: boxes 3, 3, 5.
    const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
    const int m = int(std::round(mIdeal));
    std::vector<int> sizes;
    for (int i = 0; i < n; ++i) sizes.push_back(i < m ? wl : wu);
    return sizes;
}

namespace {

// One running-sum box pass along a line of `count` pixels, `stride` bytes apart.
void boxLine(const std::uint8_t* src, std::uint8_t* dst, int count, int stride, int radius, BlurEdges edges) {
    if (radius <= 0) {
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 4; ++c) dst[i * stride + c] = src[i * stride + c];
        return;
    }
    // src and dst must not overlap: the sum later subtracts source pixels whose places in dst are
    // already written.
    const int window = 2 * radius + 1;
    int sum[4] = {0, 0, 0, 0};
    auto at = [&](int i, int c) {
        // The divisor stays the full window, so zeros from outside fade the edge: at radius 1 a
        // line of 255s ends in (510 + 1) / 3 = 170, where clamp keeps 255.
        if (edges == BlurEdges::transparent && (i < 0 || i >= count)) return 0;
        return int(src[std::clamp(i, 0, count - 1) * stride + c]);
    };
    for (int c = 0; c < 4; ++c)
        for (int i = -radius; i <= radius; ++i) sum[c] += at(i, c);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            dst[i * stride + c] = std::uint8_t((sum[c] + window / 2) / window);
            sum[c] += at(i + radius + 1, c) - at(i - radius, c);
        }
    }
}

// The same pass down the columns, a row at a time: walking a column touches a cache line per pixel.
void boxColumns(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int radius, BlurEdges edges) {
    const std::size_t rowBytes = std::size_t(width) * 4;
    const int window = 2 * radius + 1;
    std::vector<int> sum(rowBytes, 0);
    auto row = [&](int y) -> const std::uint8_t* {
        if (edges == BlurEdges::transparent && (y < 0 || y >= height)) return nullptr;
        return src + std::size_t(std::clamp(y, 0, height - 1)) * rowBytes;
    };
    for (int y = -radius; y <= radius; ++y)
        if (const std::uint8_t* r = row(y))
            for (std::size_t i = 0; i < rowBytes; ++i) sum[i] += r[i];
    for (int y = 0; y < height; ++y) {
        std::uint8_t* d = dst + std::size_t(y) * rowBytes;
        for (std::size_t i = 0; i < rowBytes; ++i) d[i] = std::uint8_t((sum[i] + window / 2) / window);
        if (const std::uint8_t* in = row(y + radius + 1))
            for (std::size_t i = 0; i < rowBytes; ++i) sum[i] += in[i];
        if (const std::uint8_t* out = row(y - radius))
            for (std::size_t i = 0; i < rowBytes; ++i) sum[i] -= out[i];
    }
}

}  // namespace

void gaussianBlur(PixelBuffer& image, double sigma, BlurEdges edges) {
    if (sigma < kInvisibleBlurSigma || image.width <= 0 || image.height <= 0) return;
    std::vector<std::uint8_t> tmp(image.bytes.size());
    const int rowBytes = image.width * 4;
    // Each round ends in image.bytes, so a skipped one needs no copy back.
    for (int box : gaussianBoxes(sigma)) {
        const int r = (box - 1) / 2;
        if (r == 0) continue;  // a box of one pixel leaves the picture as it is
        for (int y = 0; y < image.height; ++y)
            boxLine(image.bytes.data() + std::size_t(y) * rowBytes, tmp.data() + std::size_t(y) * rowBytes, image.width, 4, r, edges);
        boxColumns(tmp.data(), image.bytes.data(), image.width, image.height, r, edges);
    }
}

double blurMaskStrength(const BlurMaskStops& stops, double location) {
    if (stops.empty()) return 0;
    if (location <= stops.front().first) return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        // Stops must ascend by location. Two at one location make a step: exactly there the
        // earlier strength holds, just past it the later.
        if (location <= stops[i].first) {
            const auto& [x0, y0] = stops[i - 1];
            const auto& [x1, y1] = stops[i];
            if (x1 <= x0) return y1;
            return y0 + (y1 - y0) * (location - x0) / (x1 - x0);
        }
    }
    return stops.back().second;
}

void saturateBGRA(PixelBuffer& image, double amount) {
    if (amount == 1) return;
    const double lr = 0.2126, lg = 0.7152, lb = 0.0722;
    for (std::size_t i = 0; i + 3 < image.bytes.size(); i += 4) {
        std::uint8_t* p = &image.bytes[i];
        const double b = p[0], g = p[1], r = p[2], a = p[3];
        const double l = lr * r + lg * g + lb * b;
        // Capping at alpha keeps the pixel validly premultiplied. With b = g = 50, r = 100, a =
        // 120 and amount 2, l is 60.63: red reaches 139.37 and is cut to 120, blue falls to 39.
        auto out = [&](double c) { return std::uint8_t(std::clamp(l + (c - l) * amount, 0.0, a) + 0.5); };
        p[0] = out(b);
        p[1] = out(g);
        p[2] = out(r);
    }
}

}  // namespace velra
