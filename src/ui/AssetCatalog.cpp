#include "ui/AssetCatalog.h"

#include <gdkmm/pixbuf.h>
#include <gio/gio.h>
#include <gtkmm/init.h>

#include <algorithm>

extern "C" GResource* velra_get_resource(void);

namespace velra {

namespace {

bool resourceExists(const std::string& path) {
    return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
}

// Names are single words joined by hyphens, underscores or dots; anything else (a slash, "..") is
// not an asset name and is never looked up.
bool isPlainName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

std::optional<std::string> find(const char* root, std::string_view name) {
    if (!isPlainName(name)) return std::nullopt;
    for (const char* ext : {".svg", ".png"}) {
        std::string path = std::string(root) + std::string(name) + ext;
        if (resourceExists(path)) return path;
    }
    return std::nullopt;
}

}  // namespace

AssetCatalog& AssetCatalog::shared() {
    static AssetCatalog catalog;
    return catalog;
}

AssetCatalog::AssetCatalog() {
    // Referencing the generated resource keeps its object file (and the constructor that registers
    // it) in the link even when nothing else in the program asks for it.
    (void)velra_get_resource();
    // The C++ wrappers of textures and pixbufs, also for callers that never open a display.
    Gtk::init_gtkmm_internals();
}

const std::optional<std::string>& AssetCatalog::resolved(PathsByName& known, const char* root, std::string_view name) {
    if (auto it = known.find(name); it != known.end()) return it->second;
    return known.emplace(std::string(name), find(root, name)).first->second;
}

std::optional<std::string> AssetCatalog::assetPath(std::string_view name) const {
    return resolved(assetPaths_, kAssetRoot, name);
}
std::optional<std::string> AssetCatalog::symbolPath(std::string_view name) const {
    return resolved(symbolPaths_, kSymbolRoot, name);
}

Glib::RefPtr<Gdk::Texture> AssetCatalog::load(const std::optional<std::string>& path, int pixelSize) {
    if (!path) return {};
    pixelSize = std::clamp(pixelSize, 1, 4096);
    const auto key = std::make_pair(*path, pixelSize);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    Glib::RefPtr<Gdk::Texture> texture;
    try {
        auto pixbuf = Gdk::Pixbuf::create_from_resource(*path, pixelSize, pixelSize, true);
        if (pixbuf) texture = Gdk::Texture::create_for_pixbuf(pixbuf);
    } catch (const Glib::Error&) {
        // A broken asset counts as missing: the caller shows its fallback.
    }
    cache_[key] = texture;
    return texture;
}

Glib::RefPtr<Gdk::Texture> AssetCatalog::asset(std::string_view name, int pixelSize) {
    return load(resolved(assetPaths_, kAssetRoot, name), pixelSize);
}

Glib::RefPtr<Gdk::Texture> AssetCatalog::symbol(std::string_view name, int pixelSize) {
    return load(resolved(symbolPaths_, kSymbolRoot, name), pixelSize);
}

}  // namespace velra
