#pragma once
// CPU blur of premultiplied 8-bit pixels, for the backdrop blurs.
//
// GSK's own blur nodes are cached by the renderer under the node's address; a backdrop rebuilt every
// frame gets a new node that may reuse a freed node's address and be served a stale texture (seen on
// GTK 4.8 with the GL renderer). The backdrops therefore blur a small downscaled sample themselves and
// hand GSK a plain texture, which is cached by texture identity.

#include <cstdint>
#include <utility>
#include <vector>

namespace velra {

struct PixelBuffer {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;  // 4 bytes per pixel, premultiplied, any channel order
    std::uint8_t* row(int y) { return bytes.data() + std::size_t(y) * width * 4; }
};

// What a blur reads beyond the buffer: its edge pixels repeated (a picture whose edges must not
// fade), or nothing (a coverage mask, which softens towards its edges too).
enum class BlurEdges { clamp, transparent };

// Below this standard deviation (pixels) a blur moves no edge by a visible step: nothing is done.
constexpr double kInvisibleBlurSigma = 0.3;

// Three box passes per direction approximate a Gaussian of standard deviation `sigma` (pixels).
void gaussianBlur(PixelBuffer& image, double sigma, BlurEdges edges = BlurEdges::clamp);
// Saturation about Rec. 709 luminance; bytes are B, G, R, A.
void saturateBGRA(PixelBuffer& image, double amount);
// Scales each row by `strength(row)` (0...1): the strength mask of a variable blur.
template <class F>
void applyRowMask(PixelBuffer& image, F strength) {
    for (int y = 0; y < image.height; ++y) {
        const double s = strength(y);
        const int k = int(s < 0 ? 0 : s > 1 ? 256 : s * 256 + 0.5);
        std::uint8_t* p = image.row(y);
        for (int i = 0; i < image.width * 4; ++i) p[i] = std::uint8_t((p[i] * k) >> 8);
    }
}

// Strength of a variable blur along a view's height: (location, strength) stops, linear between,
// held flat beyond the first and last stop.
using BlurMaskStops = std::vector<std::pair<double, double>>;
double blurMaskStrength(const BlurMaskStops& stops, double location);

// Box sizes (odd) whose three passes approximate `sigma`.
std::vector<int> gaussianBoxes(double sigma);

}  // namespace velra
