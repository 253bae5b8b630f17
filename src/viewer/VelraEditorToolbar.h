#pragma once
// editorToolbar: the editor's floating strip, drawn by us over a white capsule of width W (563
// expanded, 40 collapsed): the collapse button, the four pens, the move tool, the colour and stroke
// section (with its popover above the toolbar), and undo and redo, thin dividers between the
// groups. The row is cut at W; sections rise into view one per reveal stage. Hover labels lie over
// it (the pens' above its frame) and never take the pointer.
//
// It observes the viewer's model, which must outlive it. Its frame is 563 × 100; the body places
// it, fades it and slides it.

#include <gtkmm/widget.h>

#include <array>
#include <map>
#include <vector>

#include "editor/VelraEditorTool.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/StateBindings.h"
#include "viewer/VelraEditorToolbarLayout.h"

namespace velra {

class VelraQuickViewerView;
class EffectBin;
class VelraEditorPen;
class VelraEditorStrokeMenu;
class VelraEditorStrokeWidthPopover;
class VelraEditorToolbarHoverLabel;

class VelraEditorToolbar : public Gtk::Widget {
public:
    explicit VelraEditorToolbar(VelraQuickViewerView& viewer);
    ~VelraEditorToolbar() override;

    // The width W drawn now (mid-animation included).
    double shownWidth() const { return width_.value(); }
    // The controls, for tests that drive them.
    Gtk::Widget& collapseButton() const { return *collapse_; }
    Gtk::Widget& toolButton(VelraEditorTool tool) const;
    // How far down its frame a pen's top is drawn now (18 chosen, 30 hovered, 38 resting; 42 more
    // while not revealed).
    double penTop(VelraEditorTool tool) const;
    Gtk::Widget& historyGroup() const { return *history_; }
    VelraEditorStrokeMenu& strokeMenu() const { return *strokeMenu_; }
    VelraEditorStrokeWidthPopover& strokeWidthPopover() const { return *popover_; }
    // The hover label's opacity now (0 while the tool is not hovered).
    double hoverLabelOpacity(VelraEditorTool tool) const;
    // The opacity a section is drawn at now.
    double sectionOpacity(VelraEditorToolbarSection section) const;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    // Only the white capsule takes the pointer; the controls answer for themselves.
    bool contains_vfunc(double x, double y) const override;

private:
    struct Section {
        VelraEditorToolbarSection which;
        EffectBin* bin;
    };
    void build();
    void bind();
    void release();
    bool isAnimating() const;
    void place(Gtk::Widget& widget, const Rect& frame);

    VelraQuickViewerView& viewer_;
    AnimatedValue width_;
    Gtk::Widget* collapse_ = nullptr;
    Gtk::Widget* collapseControl_ = nullptr;
    std::map<VelraEditorTool, Gtk::Widget*> toolButtons_;
    // The buttons themselves (toolButtons_ are the regions around them), read as selected or not.
    std::map<VelraEditorTool, Gtk::Widget*> toolControls_;
    std::map<VelraEditorTool, VelraEditorPen*> pens_;
    std::vector<Section> sections_;
    Gtk::Widget* history_ = nullptr;
    VelraEditorStrokeMenu* strokeMenu_ = nullptr;
    VelraEditorStrokeWidthPopover* popover_ = nullptr;
    EffectBin* popoverReveal_ = nullptr;  // follows the colour section's reveal
    EffectBin* popoverBin_ = nullptr;     // fades with the popover's toggle
    std::map<VelraEditorTool, VelraEditorToolbarHoverLabel*> labels_;
    std::vector<Gtk::Widget*> children_;
    StateBindings bindings_;
    AnimationTicker ticker_;
};

}  // namespace velra
