#pragma once
// The corner radius card's content: the "Corner Radius" row with its slider,
// and below it the 390 × 60 live preview of the presentation window's top-left
// corner: the Figma prototype's live stage (1440 × 900, from the stage origin,
// under the last snapshot of that corner), a dark placeholder with a spinner
// while a website loads, else the source's preview image 1450 wide.
//
//   auto* setting = Gtk::make_managed<FreeHomeCornerRadiusSetting>(home);
//   setting->setPreviewImage(home.options().currentSourcePreviewImage());

#include <gtkmm/spinner.h>
#include <gtkmm/box.h>
#include <gtkmm/fixed.h>

#include <memory>

#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "ui/StateBindings.h"

namespace velra {

class CornerRadiusSliderControl;
class HardClippedCornerPreview;
class FigmaPrototypeLivePreview;
class FrameStack;
class EffectBin;

class FreeHomeCornerRadiusSetting : public Gtk::Box {
public:
    static constexpr double previewWidth = 390;
    static constexpr double previewHeight = 60;
    static constexpr double renderedWidth = 1450;

    explicit FreeHomeCornerRadiusSetting(FreeHomeView& home);
    ~FreeHomeCornerRadiusSetting() override;

    void setPreviewImage(ImageRef image);
    CornerRadiusSliderControl& slider() { return *slider_; }
    HardClippedCornerPreview& preview() { return *preview_; }

private:
    void refreshPreviewKind();
    void refreshFigmaStage();
    void release();

    FreeHomeView& home_;
    ImageRef previewImage_;
    CornerRadiusSliderControl* slider_ = nullptr;
    FrameStack* previewStack_ = nullptr;
    HardClippedCornerPreview* preview_ = nullptr;
    EffectBin* previewBin_ = nullptr;
    EffectBin* placeholderBin_ = nullptr;
    Gtk::Spinner* placeholderSpinner_ = nullptr;
    Gtk::Widget* placeholder_ = nullptr;
    Gtk::Widget* shadow_ = nullptr;
    FrameStack* figmaStage_ = nullptr;
    Gtk::Fixed* liveHolder_ = nullptr;
    Gtk::Widget* figmaCover_ = nullptr;
    std::unique_ptr<FigmaPrototypeLivePreview> livePreview_;
    std::string livePreviewURL_;
    StateBindings bindings_;
};

}  // namespace velra
