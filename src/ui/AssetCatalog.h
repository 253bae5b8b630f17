#pragma once
// The application's image assets and symbols, looked up by name in the bundled GResource:
//   assets   /com/lomex/velra/icons/<name>.svg (or .png)
//   symbols  /com/lomex/velra/icons/symbols/<name>.svg   (our stand-ins for system symbols, e.g. "xmark")
// Assets and symbols are single-colour artwork; views tint them with their foreground colour.

#include <gdkmm/texture.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velra {

class AssetCatalog {
public:
    static AssetCatalog& shared();

    bool hasAsset(std::string_view name) const { return assetPath(name).has_value(); }
    bool hasSymbol(std::string_view name) const { return symbolPath(name).has_value(); }
    std::optional<std::string> assetPath(std::string_view name) const;
    std::optional<std::string> symbolPath(std::string_view name) const;

    // Rasterised to fit `pixelSize` × `pixelSize` (SVGs are drawn at that size, so they stay sharp).
    // Null when there is no such asset or it cannot be decoded.
    Glib::RefPtr<Gdk::Texture> asset(std::string_view name, int pixelSize);
    Glib::RefPtr<Gdk::Texture> symbol(std::string_view name, int pixelSize);

private:
    AssetCatalog();
    Glib::RefPtr<Gdk::Texture> load(const std::optional<std::string>& path, int pixelSize);
    std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Texture>> cache_;
};

}  // namespace velra
