#pragma once
// The Figma prototype icon of the option page: the bundled "figma-prototype-icon" artwork, in its
// own colours, fitted into whatever frame it is given with its aspect kept (the prototype card
// frames it 10 × 14). Without that asset it draws nothing and keeps its frame as an empty gap.

#include <gtkmm/widget.h>

namespace velra {

class FigmaPrototypeAsset : public Gtk::Widget {
public:
    static constexpr const char* assetName = "figma-prototype-icon";

    FigmaPrototypeAsset();
    // Another asset name: for tests of a bundle without the icon.
    explicit FigmaPrototypeAsset(std::string assetName);

    bool hasArtwork() const;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::string name_;
};

}  // namespace velra
