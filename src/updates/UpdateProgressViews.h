#pragma once
// The download progress views: the arrow-over-tray line drawing, the profile row's 29-point ring
// with that arrow inside, and the sheet's 384 × 60 progress capsule. Drawn with cairo on light
// surfaces.

#include <cairomm/context.h>
#include <gtkmm/widget.h>

#include <optional>

#include "core/Geometry.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"

namespace velra {

// Three open runs (shaft, arrowhead, tray) in `rect`; `trim` (0…1) keeps that fraction of their
// length, measured along the runs in that order.
struct DownloadStrokeShape {
    static void addPath(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& rect, double trim = 1);
};

class UpdateRowDownloadIndicator : public Gtk::Widget {
public:
    static constexpr int kSize = 29;

    UpdateRowDownloadIndicator();
    ~UpdateRowDownloadIndicator() override;

    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return progress_; }
    // The endless animations' state now (0 when not shown).
    double glyphSweep() const;
    double ringRotation() const;

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int&, int&) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;
    void on_unmap() override;

private:
    std::optional<double> progress_;
    AnimatedValue arc_{0};
    std::optional<double> startedAt_;
    guint tick_ = 0;
};

class UpdateDownloadProgressCapsule : public Gtk::Widget {
public:
    static constexpr int kWidth = 384, kHeight = 60;

    UpdateDownloadProgressCapsule();
    void set(double progress, bool isPreparing);
    double progress() const { return progress_; }
    bool isPreparing() const { return isPreparing_; }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int&, int&) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    double progress_ = 0;
    bool isPreparing_ = false;
    AnimatedValue fill_{0};
    AnimationTicker ticker_;
};

}  // namespace velra
