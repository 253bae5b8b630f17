#pragma once
// The Figma prototype icon of the option page: the bundled "figma-prototype-icon" artwork, in its
// own colours, fitted into whatever frame it is given with its aspect kept (the prototype card
// frames it 10 × 14). Without that asset it draws the Figma mark across its frame instead.

#include "ui/AssetImage.h"

namespace velra {

class FigmaPrototypeAsset : public AssetImage {
public:
    static constexpr const char* assetName = "figma-prototype-icon";

    FigmaPrototypeAsset() : FigmaPrototypeAsset(assetName) {}
    // Another asset name: for tests of a bundle without the icon.
    explicit FigmaPrototypeAsset(std::string name) : AssetImage("FigmaPrototypeAsset", std::move(name)) {}

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

}  // namespace velra
