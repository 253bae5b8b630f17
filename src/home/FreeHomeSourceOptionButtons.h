#pragma once
// The three source buttons of the input panel, 400 points wide and 10 apart: the file button, the
// website row and the Figma row. Each enters with its own flag (fading, sharpening and rising 8
// points), is disabled until the permission gate is open, takes clicks only once it has entered,
// and lies under the permission click catcher while the gate is closed.
//
// The file button opens the image file chooser; what a chosen file then does is `importImage`.

#include <gtkmm/filechoosernative.h>

#include <array>
#include <filesystem>
#include <functional>

#include "home/FreeHomeView.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class FreeHomePermissionSetupInputBlocker;
class FreeHomeWebsiteOptionRow;
class FreeHomeFigmaOptionRow;

class FreeHomeSourceOptionButtons : public FrameStack {
public:
    static constexpr double rowWidth = 400;
    static constexpr double rowHeight = 60;
    static constexpr double spacing = 10;
    static constexpr const char* fileButtonTitle = "Select from your files";
    static constexpr const char* fileChooserTitle = "Choose an image";
    static constexpr const char* fileChooserAcceptLabel = "Choose";
    static constexpr const char* fileHelpText = "Choose a PNG, JPEG, or other image from your files.";
    static Size size() { return {rowWidth, 3 * rowHeight + 2 * spacing}; }

    explicit FreeHomeSourceOptionButtons(FreeHomeView& home);
    ~FreeHomeSourceOptionButtons() override;

    // The file button's action: the modal chooser of one image file.
    void chooseImageFile();
    // Where a chosen image file goes: the home's importImage unless replaced.
    std::function<void(const std::filesystem::path&)> importImage;
    bool isChoosingImageFile() const { return static_cast<bool>(fileChooser_); }

    enum Row { file, website, figma };
    Gtk::Widget& row(Row row) { return *rows_[row].container; }
    EffectBin& entrance(Row row) { return *rows_[row].entrance; }
    FreeHomePermissionSetupInputBlocker& blocker(Row row) { return *rows_[row].blocker; }
    ContentShapeButton& fileButton() { return *fileButton_.button; }
    Gtk::Widget& fileHelpButton() { return *fileHelpButton_; }
    FreeHomeWebsiteOptionRow& websiteRow() { return *websiteRow_; }
    FreeHomeFigmaOptionRow& figmaRow() { return *figmaRow_; }

private:
    struct RowParts {
        FrameStack* container = nullptr;
        EffectBin* entrance = nullptr;
        FreeHomePermissionSetupInputBlocker* blocker = nullptr;
        Gtk::Widget* content = nullptr;
        Observable<bool>* shown = nullptr;
    };
    void addRow(Row row, Gtk::Widget& content, Observable<bool>& shown);
    void refreshRow(RowParts& parts);

    FreeHomeView& home_;
    std::array<RowParts, 3> rows_;
    StyledButton fileButton_;
    Gtk::Widget* fileHelpButton_ = nullptr;
    FreeHomeWebsiteOptionRow* websiteRow_ = nullptr;
    FreeHomeFigmaOptionRow* figmaRow_ = nullptr;
    Glib::RefPtr<Gtk::FileChooserNative> fileChooser_;
    StateBindings bindings_;
};

}  // namespace velra
