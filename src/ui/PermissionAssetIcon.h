#pragma once
// PermissionAssetIcon: an image asset drawn as a template (tinted with the foreground colour), or,
// when the bundle has no such asset, a symbol of `size` points tinted the same way. Framed
// `size` × `size`, centred.
//
//   auto* icon = Gtk::make_managed<PermissionAssetIcon>("permission_close", "xmark", 20);
//   icon->setForeground(withOpacity(colorFromHex("FFFFFF"), 0.72));

#include <gtkmm/widget.h>

#include <optional>
#include <string>

namespace velra {

class PermissionAssetIcon : public Gtk::Widget {
public:
    enum class Source { Asset, Symbol, Nothing };
    // What the icon shows for these names (the asset wins whenever the bundle holds it).
    static Source resolve(const std::string& name, const std::string& fallbackSystemName);

    PermissionAssetIcon(std::string name, std::string fallbackSystemName, double size);

    const std::string& name() const { return name_; }
    double size() const { return size_; }
    Source source() const { return resolve(name_, fallbackSystemName_); }

    // The tint; without one the icon takes the widget's CSS foreground colour.
    void setForeground(const Gdk::RGBA& colour);
    void clearForeground();

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::string name_;
    std::string fallbackSystemName_;
    double size_;
    std::optional<Gdk::RGBA> foreground_;
};

// Draws `texture` into `bounds` with every pixel's colour replaced by `colour` (alpha multiplied).
void appendTintedTexture(GtkSnapshot* snapshot, GdkTexture* texture, const graphene_rect_t& bounds, const GdkRGBA& colour);

}  // namespace velra
