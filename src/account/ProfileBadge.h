#pragma once
// The round picture of the signed-in account: the image at `imageURL` filling the circle (a file
// at once, a web picture once it has loaded), else a person glyph on a violet gradient. Only the
// circle takes clicks.
//
//   auto* badge = Gtk::make_managed<ProfileBadge>(sequence.profileImageURL.get(), 90);

#include <gtkmm/widget.h>

#include <optional>
#include <string>

#include "core/Image.h"
#include "web/HttpClient.h"

namespace velra {

class ProfileBadge : public Gtk::Widget {
public:
    ProfileBadge(std::optional<std::string> imageURL, double size, HttpClient* client = nullptr);
    ~ProfileBadge() override;

    void setImageURL(std::optional<std::string> imageURL);
    const std::optional<std::string>& imageURL() const { return imageURL_; }
    double size() const { return size_; }
    // The picture drawn now; null while the placeholder shows.
    const ImageRef& picture() const { return picture_; }
    bool showsPlaceholder() const { return !picture_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double x, double y) const override;

private:
    void setPicture(ImageRef image);

    std::optional<std::string> imageURL_;
    double size_;
    HttpClient* client_;
    ImageRef picture_;
    ImageRef scaled_;
    HttpRequestHandle request_;
    unsigned long generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velra
