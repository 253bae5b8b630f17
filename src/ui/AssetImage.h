#pragma once
// A bundled image asset in its own colours, fitted into whatever frame it is given with its aspect
// kept and centred there. Without the asset it draws nothing and keeps its frame as an empty gap.

#include <gtkmm/widget.h>

#include <string>

namespace velra {

class AssetImage : public Gtk::Widget {
public:
    explicit AssetImage(std::string assetName);

    const std::string& artworkName() const { return name_; }
    bool hasArtwork() const;

protected:
    // For subclasses that name their own GType.
    AssetImage(const char* typeName, std::string assetName);

    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::string name_;
};

}  // namespace velra
