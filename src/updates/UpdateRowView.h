#pragma once
// The profile page's software-update row, 400 × 50: icon, the phase's title, and a capsule button
// that checks, reopens the sheet or restarts; while busy it shrinks to a 38-point circle with a
// spinner or the download indicator. Its highlight sweeps once around it after the footer's
// button opened the profile. Place it under the scroll anchor "profile-check-updates".

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <vector>

#include "ui/Animation.h"
#include "ui/AnimationTicker.h"

namespace velra {

class ContentShapeButton;
class CrossFadeLabel;
class UpdateRowDownloadIndicator;
class UpdateRowModel;
class VelraSweepingBorder;

class UpdateRowView : public Gtk::Widget {
public:
    static constexpr int kWidth = 400, kHeight = 50;
    static constexpr double kNoSourceButtonOpacity = 0.45;
    static constexpr const char* kNoUpdateSourceText = "This copy of Velra has no update source.";
    static constexpr const char* kScrollAnchor = "profile-check-updates";

    explicit UpdateRowView(UpdateRowModel& model);
    ~UpdateRowView() override;

    ContentShapeButton& button() { return *button_; }
    std::string shownTitle() const;
    double buttonLabelWidth() const { return labelWidth_.value(); }
    bool buttonTakesClicks() const;
    bool showsDownloadIndicator() const { return indicator_ != nullptr; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;
    void on_unmap() override;

private:
    class ButtonLabel;
    void adopt(Gtk::Widget& child);
    void releaseChildren();
    void refreshTitle();
    void refreshButton();
    // Centres the row in the scrolling list it lies in, over 0.58 s.
    void scrollIntoCentre();

    UpdateRowModel& model_;
    bool appeared_ = false;
    AnimatedValue labelWidth_{70};
    AnimatedValue scrollOffset_{0};
    guint scrollTick_ = 0;
    AnimationTicker ticker_;
    Gtk::Widget* icon_ = nullptr;
    CrossFadeLabel* title_ = nullptr;
    Gtk::Widget* region_ = nullptr;
    ContentShapeButton* button_ = nullptr;
    ButtonLabel* label_ = nullptr;
    UpdateRowDownloadIndicator* indicator_ = nullptr;
    VelraSweepingBorder* border_ = nullptr;
    std::vector<Gtk::Widget*> children_;
    std::vector<sigc::connection> connections_;
};

}  // namespace velra
