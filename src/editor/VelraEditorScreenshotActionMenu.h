#pragma once
// The dark panel of a page's actions: the export menu (save, export, copy) or the duplicate menu
// (add right, add below and, on a duplicate, delete it). A click on a row reports its action;
// the owner closes the panel. It fades in each time it is shown.

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "editor/VelraEditorScreenshotMenuAction.h"
#include "editor/VelraEditorScreenshotMenuKind.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"

namespace velra {

class VelraEditorScreenshotActionMenu : public Gtk::Widget {
public:
    using Action = VelraEditorScreenshotMenuAction;

    static constexpr double kWidth = 255, kPadding = 10, kRowHeight = 32;

    VelraEditorScreenshotActionMenu(VelraEditorScreenshotMenuKind kind, bool isDuplicate,
                                    std::function<void(Action)> onSelect);
    ~VelraEditorScreenshotActionMenu() override;

    // The rows of a menu, top to bottom.
    static std::vector<Action> rowsFor(VelraEditorScreenshotMenuKind kind, bool isDuplicate);
    static std::string title(Action action);
    static std::string assetName(Action action);
    // The symbol shown when the asset is missing.
    static std::string symbolName(Action action);

    const std::vector<Action>& rows() const { return rows_; }
    std::optional<Action> hoveredAction() const { return hovered_; }
    // The row's frame in the panel, and the row under a point of the panel.
    Rect rowFrame(std::size_t index) const;
    std::optional<Action> actionAt(Point point) const;
    double fadeOpacity() const { return opacity_.value(); }

    // Pointer reports, as the motion controller gives them (tests call them directly).
    void pointerMoved(Point point);
    void pointerLeft();

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;

private:
    void setHovered(std::optional<Action> action);
    bool isAnimating() const;

    std::vector<Action> rows_;
    std::function<void(Action)> onSelect_;
    std::optional<Action> hovered_;
    std::vector<std::unique_ptr<AnimatedValue>> hover_;  // per row, 0…1
    AnimatedValue opacity_{0};
    StepHandle fadeStep_;
    AnimationTicker ticker_;
};

}  // namespace velra
