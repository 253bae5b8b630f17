#pragma once
// Where an export goes: the desktop's file chooser, asked without blocking the editor. The
// answer (the path chosen, or none when the chooser was cancelled) comes later on the main
// thread. Tests replace the shared picker with one that answers as they say.
//
// The desktop's chooser opens in the folder the user chose last (kept in the user defaults under
// kLastFolderKey) and is one at a time: a request while one is open brings that one forward and
// is answered with none at once.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velra {

class ExportDestinationPicker {
public:
    using Completion = std::function<void(std::optional<std::filesystem::path>)>;

    // A file to write: a proposed name, and one content type the chooser filters by.
    struct SaveRequest {
        std::string proposedName;
        std::string mimeType;    // "image/png", "image/jpeg", "application/pdf"
        std::string filterName;  // shown for the filter, e.g. "PNG image"
    };
    // A folder to write into.
    struct FolderRequest {
        std::string acceptLabel;  // the confirming button, e.g. "Export"
        std::string message;      // the chooser's title
    };

    static constexpr const char* kLastFolderKey = "velra.exportLastFolder";

    virtual ~ExportDestinationPicker() = default;
    virtual void chooseSaveDestination(const SaveRequest& request, Completion completion) = 0;
    virtual void chooseFolder(const FolderRequest& request, Completion completion) = 0;

    // The desktop's chooser, or what a test put in its place.
    static ExportDestinationPicker& shared();
    // Replaces the shared picker (tests); none puts the desktop's back.
    static void setShared(ExportDestinationPicker* picker);
};

}  // namespace velra
