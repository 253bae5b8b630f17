#pragma once
// A recent session's row (400 × 106): its preview, the date and kind, the title, the screenshot
// count and a chevron; a click opens the session's detail. RecentRowsColumn stacks rows with
// hairlines between them and reveals the first `revealed` of them, hidden rows sitting 10 points
// lower, transparent and deaf to clicks.

#include <gtkmm/box.h>

#include <functional>
#include <vector>

#include "capture/SessionRecords.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"

namespace velra {

class VelraPagePreviewImage;

// The screenshot-count line of rows and summary cards: the screenshots icon and "1 Screenshot" /
// "n Screenshots", white at 0.5.
Gtk::Widget* makeRecentScreenshotCountLine(std::size_t count);
// "Today • Image" and the like.
std::string recentRowKindLine(const RecentPresentationSession& session);
// The 171 × 90 preview of a session in a rounded frame of `radius`, with the image kind's veil of
// `veilOpacity` (and its file icon when `showsFileIcon`).
Gtk::Widget* makeRecentSessionPreview(const RecentPresentationSession& session, double radius, double veilOpacity,
                                      bool showsFileIcon);

class FreeHomeRecentRowLabel : public FrameStack {
public:
    static constexpr double width = 400;
    static constexpr double height = 106;
    explicit FreeHomeRecentRowLabel(const RecentPresentationSession& session);
    Gtk::Label& title() { return *title_; }

private:
    Gtk::Label* title_ = nullptr;
};

class RecentRowsColumn : public Gtk::Box {
public:
    using Open = std::function<void(const RecentPresentationSession&)>;
    explicit RecentRowsColumn(Open open);

    // Rebuilds the rows when the sessions differ from the ones shown.
    void setSessions(const std::vector<RecentPresentationSession>& sessions);
    // Reveals rows below `count` with the current transaction's animation.
    void setRevealed(int count);
    int rowCount() const { return int(rows_.size()); }
    // The row's bin (its opacity and offset) and whether it takes clicks.
    EffectBin& row(int i) { return *rows_[std::size_t(i)].bin; }
    Gtk::Widget* separator(int i) { return rows_[std::size_t(i)].separator; }

private:
    struct Row {
        EffectBin* bin = nullptr;
        EffectBin* separator = nullptr;
    };
    Open open_;
    std::vector<Row> rows_;
    std::vector<std::string> shownKeys_;
    int revealed_ = 0;
};

}  // namespace velra
