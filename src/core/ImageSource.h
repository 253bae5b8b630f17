#pragma once
// A picture as the program holds it: a bitmap already in memory, or an image file with its pixel
// size, decoded only when something draws it (so a list of hundreds of screenshots costs no decode
// to load). Every source made gets a generation of its own, kept by copies, so caches keyed on it
// never serve a replaced picture.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/Image.h"

namespace velra {

class ImageSource {
public:
    ImageSource() = default;  // no picture
    static ImageSource bitmap(ImageRef image);
    // `pixelWidth` × `pixelHeight` as read from the file's header.
    static ImageSource file(std::filesystem::path path, int pixelWidth, int pixelHeight);

    bool empty() const { return !image_ && !file_; }
    explicit operator bool() const { return !empty(); }

    // The bitmap of a bitmap source; null for a file source.
    const ImageRef& image() const { return image_; }
    // The file of a file source.
    const std::optional<std::filesystem::path>& file() const { return file_; }

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    std::uint64_t generation() const { return generation_; }

    // The same picture: same generation.
    friend bool operator==(const ImageSource& a, const ImageSource& b) { return a.generation_ == b.generation_; }

private:
    static std::uint64_t nextGeneration();
    ImageRef image_;
    std::optional<std::filesystem::path> file_;
    int width_ = 0, height_ = 0;
    std::uint64_t generation_ = 0;  // 0: no picture
};

}  // namespace velra
