#pragma once
// The recents tray: the rounded list container under the "Recents" header. On the home it shows
// the first one or two rows; as the All Recents list opens it grows to the space offered and its
// rows give way to a scrolling list of every session, with gradients and stacked card edges where
// rows lie beyond the visible part. The list scrolls without kinetic motion or overshoot, and its
// offset reaches the home through its adjustment.

#include <gtkmm/scrolledwindow.h>

#include "recents/RecentsLayout.h"
#include "recents/RecentsModel.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"

namespace velra {

class RecentRowsColumn;

// The home's values the tray follows: how many rows the home lists, and what changes them.
struct RecentsTrayHome {
    std::function<int()> homeRowCount;
    // Back from a presentation the home shows two rows, whatever its limit.
    Observable<bool>& isReturningFromPresentation;
    // The tray's border goes while the greeting retires.
    Observable<bool>& isGreetingRetiring;
    Observable<int>& captionStage;
    Observable<bool>& hasCompletedOptionsEntrance;
    Observable<bool>& permissionSetupCompleted;
};

class FreeHomeRecentsTray : public FrameStack {
public:
    FreeHomeRecentsTray(RecentsModel& recents, const RecentsTrayHome& home);
    ~FreeHomeRecentsTray() override;

    // The container's geometry for `offered` points of height, now.
    recents_layout::ListGeometry geometry(double offered) const;
    Gtk::ScrolledWindow& scrollList() { return *scroll_; }
    RecentRowsColumn& homeRows() { return *homeRows_; }
    RecentRowsColumn& listRows() { return *listRows_; }
    EffectBin& topGradient() { return *topGradient_; }
    EffectBin& bottomGradient() { return *bottomGradient_; }
    EffectBin& topEdges() { return *topEdges_; }
    EffectBin& bottomEdges() { return *bottomEdges_; }
    // How far the list stands scrolled, as its decorations follow it.
    double scrollOffset() const { return scrollOffset_; }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void refreshSessions();
    void refreshScrollDecorations();
    void scrollToTop();
    void followScrollRequest(RecentsModel::AllRecentsScroll request);

    RecentsModel& recents_;
    RecentsTrayHome home_;
    FrameStack* container_ = nullptr;
    RecentRowsColumn* homeRows_ = nullptr;
    EffectBin* homeRowsBin_ = nullptr;
    RecentRowsColumn* listRows_ = nullptr;
    Gtk::ScrolledWindow* scroll_ = nullptr;
    EffectBin* listBin_ = nullptr;
    EffectBin* topGradient_ = nullptr;
    EffectBin* bottomGradient_ = nullptr;
    FrameStack* topCards_ = nullptr;
    FrameStack* bottomCards_ = nullptr;
    EffectBin* topEdges_ = nullptr;
    EffectBin* bottomEdges_ = nullptr;
    Gtk::Widget* border_ = nullptr;
    int listedCount_ = 0;
    int homeCount_ = 0;
    double offered_ = 0;
    double scrollOffset_ = 0;
    AnimatedValue expansion_{0};
    AnimatedValue scrollReset_{0};
    double topProgress_ = 0;
    bool allocating_ = false;
    double bottomProgress_ = 0;
    StateBindings bindings_;
    std::vector<sigc::connection> connections_;
};

}  // namespace velra
