#pragma once
// "Window Settings": the header and a drawer of up to four rows: the Figma
// prototype's design size (product mode: width and height; website mode: width,
// height automatic), the window width, the corner radius card and the Chrome
// Shadow card. The size cells take digits only; the first click on the product
// row opens the design size tooltip once for good.
//
//   auto* drawer = Gtk::make_managed<FreeHomeWindowSettingsDrawer>(home);
//   drawer->setPreviewImage(image);

#include <gtkmm/box.h>
#include <gtkmm/popover.h>

#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "ui/StateBindings.h"

namespace velra {

class EffectBin;
class FreeHomeCornerRadiusSetting;
class PremiumDrawerViewport;

class FreeHomeWindowSettingsDrawer : public Gtk::Box {
public:
    explicit FreeHomeWindowSettingsDrawer(FreeHomeView& home);
    ~FreeHomeWindowSettingsDrawer() override;

    // 309 with a Figma prototype, else 249.
    static double expandedHeight(bool hasFigmaPrototype) { return hasFigmaPrototype ? 309 : 249; }

    void setPreviewImage(ImageRef image);
    // The design size row (the page scrolls it to its centre); none without a
    // Figma prototype.
    Gtk::Widget* designSizeSetting() { return designRowVisible_ ? designRow_ : nullptr; }
    FreeHomeCornerRadiusSetting& cornerRadiusSetting() { return *cornerSetting_; }
    Gtk::Popover* designSizeTooltip() { return tooltip_; }

private:
    void rebuildRows();
    enum class SizeRow { product, designWidth, windowWidth };
    Gtk::Widget* makeSizeRow(SizeRow kind);
    Gtk::Widget* makeDesignCell(Observable<std::string>& text, HomeInputField field, bool isLeft);
    Gtk::Widget* makeWindowWidthCell();
    Gtk::Widget* makeAutoCell();
    void release();

    FreeHomeView& home_;
    PremiumDrawerViewport* drawer_ = nullptr;
    Gtk::Box* rows_ = nullptr;
    Gtk::Widget* designRow_ = nullptr;
    bool designRowVisible_ = false;
    EffectBin* productRow_ = nullptr;
    EffectBin* websiteRow_ = nullptr;
    Gtk::Widget* windowRow_ = nullptr;
    FreeHomeCornerRadiusSetting* cornerSetting_ = nullptr;
    Gtk::Popover* tooltip_ = nullptr;
    StateBindings bindings_;
    StateBindings rowBindings_;
};

}  // namespace velra
