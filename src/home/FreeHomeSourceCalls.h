#pragma once
// What the home's sources and Start call out to: the presentation surface it builds, the source
// loaders and the shot folders. Tests fill them with fakes; an empty call goes to the home's own
// loader (when it has one) or to the shared shot storage.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/Url.h"
#include "presentation/PresentationTypes.h"

namespace velra {

// What the presentation window shows; the default builds the image, website or Figma surface.
struct PresentationSurfaceRequest {
    PresentationLoadingKind kind = PresentationLoadingKind::image;
    ImageRef image;
    std::optional<Url> url;
    Size windowSize;
    Size designSize;
    std::function<void()> onReady;
};

struct FreeHomeSourceCalls {
    std::function<std::optional<std::pair<ImageRef, ImageRef>>(const Url&)> cachedPreview;
    std::function<void(const Url&, std::function<void(ImageRef, const Url&)> social,
                       std::function<void(ImageRef, const Url&)> snapshot)>
        loadURLPreview;
    std::function<void()> cancelURLPreview;
    std::function<ImageRef(const Url&)> cachedFigmaThumbnail;
    std::function<void(const Url&, std::function<void(ImageRef, const Url&)>)> loadFigmaThumbnail;
    std::function<void(const Url&)> preloadFigmaThumbnailIfNeeded;
    std::function<void()> cancelFigmaThumbnail;
    std::function<void(const Url&)> preloadCornerPreview;
    std::function<std::optional<std::filesystem::path>(const std::string& title)> createSessionFolder;
    std::function<void(const std::optional<std::filesystem::path>&)> removeFolderIfEmpty;
    // Off the main thread.
    std::function<ImageRef(const std::filesystem::path&)> decodeImageFile;
};

}  // namespace velra
