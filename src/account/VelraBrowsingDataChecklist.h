#pragma once
// The list of a clearing confirmation: one row per domain with a round check, the domain and its
// last visit; a spinner while the selection reloads, a line when nothing is stored, and a badge
// counting the selected domains. Rows are made as they scroll into view; the edges fade while
// there is more list beyond them.

#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stringlist.h>

#include <optional>
#include <string>

#include "ui/FrameStack.h"
#include "ui/StateBindings.h"

namespace velra {

class VelraBrowsingDataSelection;

// "Last visited " and the medium date with the short time, or "Earlier website data".
std::string browsingDataVisitText(std::optional<double> lastVisited, const std::string& locale = {},
                                  const std::string& timeZone = {});

class VelraBrowsingDataChecklist : public FrameStack {
public:
    VelraBrowsingDataChecklist(VelraBrowsingDataSelection& model, double viewportHeight, double rowHeight = 52);
    ~VelraBrowsingDataChecklist() override;

    void setViewportHeight(double height);
    double scrollOffset() const { return scrollOffset_; }
    // What shows now: the spinner, the empty line or the rows.
    enum class Content { loading, empty, list };
    Content content() const;
    std::string badgeText() const;
    bool showsBadge() const;
    Gtk::ListView& listView() { return *list_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void refresh();
    void release();

    VelraBrowsingDataSelection& model_;
    double viewportHeight_;
    double rowHeight_;
    double scrollOffset_ = 0;
    Gtk::ScrolledWindow* scroll_ = nullptr;
    Gtk::ListView* list_ = nullptr;
    Glib::RefPtr<Gtk::StringList> ids_;
    Gtk::Widget* spinner_ = nullptr;
    Gtk::Widget* emptyLabel_ = nullptr;
    Gtk::Label* badgeLabel_ = nullptr;
    Gtk::Widget* badge_ = nullptr;
    StateBindings bindings_;
};

}  // namespace velra
