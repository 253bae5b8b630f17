#pragma once
// The application's image assets and symbols, looked up by name in the bundled GResource:
//   assets   /com/lomex/velra/icons/<name>.svg (or .png)
//   symbols  /com/lomex/velra/icons/symbols/<name>.svg   (our stand-ins for system symbols, e.g. "xmark")
// Assets and symbols are single-colour artwork; views tint them with their foreground colour.

#include <gdkmm/texture.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velra {

class AssetCatalog {
public:
    static AssetCatalog& shared();

    bool hasAsset(std::string_view name) const { return resolved(assetPaths_, kAssetRoot, name).has_value(); }
    bool hasSymbol(std::string_view name) const { return resolved(symbolPaths_, kSymbolRoot, name).has_value(); }
    std::optional<std::string> assetPath(std::string_view name) const;
    std::optional<std::string> symbolPath(std::string_view name) const;

    // Rasterised to fit `pixelSize` × `pixelSize` (SVGs are drawn at that size, so they stay sharp).
    // Null when there is no such asset or it cannot be decoded.
    Glib::RefPtr<Gdk::Texture> asset(std::string_view name, int pixelSize);
    Glib::RefPtr<Gdk::Texture> symbol(std::string_view name, int pixelSize);

private:
    static constexpr const char* kAssetRoot = "/com/lomex/velra/icons/";
    static constexpr const char* kSymbolRoot = "/com/lomex/velra/icons/symbols/";

    AssetCatalog();
    using PathsByName = std::map<std::string, std::optional<std::string>, std::less<>>;
    // Views ask on every frame they draw: each name's resource lookup is made once.
    static const std::optional<std::string>& resolved(PathsByName& known, const char* root, std::string_view name);
    Glib::RefPtr<Gdk::Texture> load(const std::optional<std::string>& path, int pixelSize);
    mutable PathsByName assetPaths_, symbolPaths_;
    std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Texture>> cache_;
};

}  // namespace velra
