/*
 * A self-laid-out GTK widget: it overrides measuring, allocation and drawing, so its parts have no
 * container to place them. The constructor takes the deletion candidate and two callbacks, and the
 * accessors hand out the candidate and the parts a caller may need. The part pointers start null,
 * so the reference accessors need a fully constructed sheet.
 */
#pragma once
// The slide-to-delete sheet: what will be deleted (headline, explanation, a preview card with a
// thumbnail) above the slide-to-confirm control. 404 × 322 points on the popup sheet surface.
// The sheet decides nothing: close and confirm go to its overlay.

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <functional>
#include <vector>

#include "recents/DeleteConfirmationCandidate.h"

namespace velra {

class ContentShapeButton;
class ScreenshotDeleteSlider;
class VelraPagePreviewImage;

class DeleteConfirmationSheet : public Gtk::Widget {
public:
    static constexpr double kWidth = 404;
    static constexpr double kHeight = 322;

    DeleteConfirmationSheet(DeleteConfirmationCandidate candidate, std::function<void()> close,
                            std::function<void()> confirm);
    ~DeleteConfirmationSheet() override;

    const DeleteConfirmationCandidate& candidate() const { return candidate_; }
    ContentShapeButton& closeButton() { return *closeButton_; }
    ScreenshotDeleteSlider& slider() { return *slider_; }
    VelraPagePreviewImage& thumbnail() { return *thumbnail_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    // A direct Gtk::Widget subclass has to parent its children itself and unparent them before it
    // is finalized, which GTK would otherwise warn about.
    void adopt(Gtk::Widget& child);
    void releaseChildren();

    // Held by value, so the sheet doesn't depend on how long the caller's candidate lives.
    DeleteConfirmationCandidate candidate_;
    std::function<void()> close_, confirm_;
    Gtk::Widget* background_ = nullptr;
    Gtk::Widget* badge_ = nullptr;
    Gtk::Label* titleLabel_ = nullptr;
    Gtk::Label* detailLabel_ = nullptr;
    Gtk::Widget* closeRegion_ = nullptr;
    ContentShapeButton* closeButton_ = nullptr;
    Gtk::Widget* thumbnailFrame_ = nullptr;
    VelraPagePreviewImage* thumbnail_ = nullptr;
    Gtk::Widget* previewColumn_ = nullptr;
    ScreenshotDeleteSlider* slider_ = nullptr;
    // Plain pointers, which keep no widget alive by themselves.
    std::vector<Gtk::Widget*> children_;
};

}  // namespace velra
