#pragma once
// The session detail page (420 points wide): the session's preview blurred behind the top, a
// scrolling column of the summary card, the screenshot viewer and its controls, the actions panel,
// the delete-session button and the information block, and blur and darkening strips along the
// bottom edge. Its rows reveal with recentSessionDetailRevealStage; the page follows the selected
// session and keeps no state of its own.

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "recents/RecentsModel.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"

namespace velra {

class RecentSessionHeaderBackdrop;
class FreeHomeRecentScreenshotViewerCard;
class FreeHomeRecentScreenshotControlsRow;

class FreeHomeRecentSessionDetailPage : public FrameStack {
public:
    static constexpr double width = 420;
    // The stage from which each revealed row shows, and its drop while hidden.
    struct RevealedRow {
        int stage;
        double drop;
    };

    explicit FreeHomeRecentSessionDetailPage(RecentsModel& recents);
    ~FreeHomeRecentSessionDetailPage() override;

    Gtk::ScrolledWindow& column() { return *scroll_; }
    RecentSessionHeaderBackdrop& backdrop() { return *backdrop_; }
    FreeHomeRecentScreenshotViewerCard* viewerCard() { return viewer_; }
    FreeHomeRecentScreenshotControlsRow* controlsRow() { return controls_; }
    Gtk::Widget* deleteSessionButton() { return deleteButton_; }
    Gtk::Label* retentionLine() { return retention_; }
    // The bin of each revealed row, top to bottom (the delete button's only when it shows).
    const std::vector<std::pair<EffectBin*, RevealedRow>>& revealedRows() const { return rows_; }

private:
    void rebuild();
    void applyStage();
    EffectBin* addRow(Gtk::Widget& row, double inset, RevealedRow reveal);
    void addSpace(double height);

    RecentsModel& recents_;
    RecentSessionHeaderBackdrop* backdrop_ = nullptr;
    EffectBin* backdropBin_ = nullptr;
    Gtk::ScrolledWindow* scroll_ = nullptr;
    Gtk::Box* content_ = nullptr;
    EffectBin* footerBin_ = nullptr;
    FreeHomeRecentScreenshotViewerCard* viewer_ = nullptr;
    FreeHomeRecentScreenshotControlsRow* controls_ = nullptr;
    Gtk::Widget* deleteButton_ = nullptr;
    Gtk::Label* retention_ = nullptr;
    EffectBin* retentionBin_ = nullptr;
    std::vector<std::pair<EffectBin*, RevealedRow>> rows_;
    std::string shownKey_;
    StateBindings bindings_;
    StateBindings rowBindings_;
};

// The session's preview, aspect-filled into 420 × 300, scaled by 1.2 and blurred (22 points), under
// black at 0.55 and faded out towards its bottom. The blur runs once per picture, off the main
// thread; the page draws the result as a plain texture.
class RecentSessionHeaderBackdrop : public Gtk::Widget {
public:
    static constexpr double width = 420;
    static constexpr double height = 300;
    RecentSessionHeaderBackdrop();
    ~RecentSessionHeaderBackdrop() override;
    void setSource(const ImageSource& source);
    bool isReady() const;
    // How many blurs ran (one per picture shown).
    int blurCount() const;

    // The work itself: `source` blurred into `pixelWidth` × `pixelHeight` pixels.
    static ImageRef render(const ImageRef& source, int pixelWidth, int pixelHeight);

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velra
