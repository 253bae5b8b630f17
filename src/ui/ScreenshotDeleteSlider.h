#pragma once
// The slide-to-confirm control: a red handle dragged along a dark red track; released at 86 % of
// the way or more it confirms, else it springs back. While it waits, arrows light up one after
// another, a light band sweeps across the caption and the action icon glows. trackWidth × 60
// points. The decisions live in ScreenshotDeleteSliderModel; this draws it and feeds it the drag.

#include <gtkmm/gesturedrag.h>
#include <gtkmm/widget.h>

#include <array>
#include <memory>
#include <string>

#include "ui/ScreenshotDeleteSliderModel.h"
#include "ui/AnimationTicker.h"

namespace velra {

class PermissionAssetIcon;

// The caption with its light band: the title in "710101", the band in "EC0000" showing only
// inside the letters, at `progress` 0 just left of them and at 1 just right.
class SlidingDeleteText : public Gtk::Widget {
public:
    SlidingDeleteText(std::string title, double fontSize, int fontWeight);
    void setProgress(double progress);
    double progress() const { return progress_; }
    const std::string& title() const { return title_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Glib::RefPtr<Pango::Layout> layout() const;
    std::string title_;
    double fontSize_;
    int fontWeight_;
    double progress_ = 0;
};

// The glyph on the handle: the "delete-slider-handle-icon" asset, else the play symbol, filled
// with a white-to-grey gradient over a dark red shadow.
class ScreenshotDeleteHandleIcon : public Gtk::Widget {
public:
    explicit ScreenshotDeleteHandleIcon(double iconSize);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    double iconSize_;
};

class ScreenshotDeleteSlider : public Gtk::Widget {
public:
    ScreenshotDeleteSlider(ScreenshotDeleteSliderLabels labels, std::function<void()> confirm,
                           double trackWidth = 384, double handleWidth = 70, double edgeInset = 5);
    ~ScreenshotDeleteSlider() override;

    ScreenshotDeleteSliderModel& model() { return model_; }
    // The handle's frame now, in the control's coordinates.
    Gdk::Rectangle handleFrame() const;
    // A disabled slider is dimmed by its owner and never moves, but still takes a press on its
    // track, so the press cannot drag the window behind it.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;
    void on_unmap() override;

private:
    void sync();
    void releaseChildren();

    ScreenshotDeleteSliderModel model_;
    std::array<PermissionAssetIcon*, 3> arrows_{};
    SlidingDeleteText* caption_ = nullptr;
    PermissionAssetIcon* actionIcon_ = nullptr;
    ScreenshotDeleteHandleIcon* handleIcon_ = nullptr;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    AnimationTicker ticker_;
    sigc::connection changed_;
    bool enabled_ = true;
};

}  // namespace velra
