// The PDF column's scroll observer in a real scrolled window: 0 when it attaches, the offset from
// where it attached after that, nothing while it is out of its window, 0 again when it returns.

#include <gtest/gtest.h>

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include <vector>

#include "export/VelraExportPanel.h"
#include "ui/FrameStack.h"
#include "ui/RenderSupport.h"

namespace velra::testing {

TEST(ExportScrollObserverDisplay, ReportsOffsetsFromWhereItAttached) {
    ensureGtk();
    std::vector<double> offsets;
    auto* content = Gtk::make_managed<FrameStack>();
    content->setNaturalSize(Size{200, 1000});
    auto* observer = Gtk::make_managed<VelraEditorExportScrollObserver>([&](double o) { offsets.push_back(o); });
    content->add(*observer);
    Gtk::ScrolledWindow scroller;
    scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    scroller.set_child(*content);
    dynamic_cast<Gtk::Viewport*>(scroller.get_child())->set_vscroll_policy(Gtk::Scrollable::Policy::NATURAL);
    auto adjustment = scroller.get_vadjustment();

    Gtk::Window* window = showInWindow(scroller, 200, 300);
    ASSERT_TRUE(pumpUntil([&] { return !offsets.empty() && adjustment->get_upper() > 300; }, 20))
        << offsets.size() << " offsets, upper " << adjustment->get_upper() << ", mapped " << observer->get_mapped();
    EXPECT_EQ(offsets, std::vector<double>{0});

    observer->attachToClipView();  // the same scrolled window: nothing reported, the origin kept
    EXPECT_EQ(offsets.size(), 1u);
    adjustment->set_value(40);
    adjustment->set_value(10);
    EXPECT_EQ(offsets, (std::vector<double>{0, 40, 10}));

    // Out of the window: nothing; back: a fresh origin, reported as 0 first.
    content->reference();  // kept while it is out of the window
    scroller.unset_child();
    adjustment->set_value(0);
    EXPECT_EQ(offsets.size(), 3u);
    adjustment->set_value(25);
    scroller.set_child(*content);
    dynamic_cast<Gtk::Viewport*>(scroller.get_child())->set_vscroll_policy(Gtk::Scrollable::Policy::NATURAL);
    content->unreference();
    ASSERT_TRUE(pumpUntil([&] { return offsets.size() == 4; }, 20));
    EXPECT_EQ(offsets.back(), 0);
    adjustment->set_value(adjustment->get_value() + 5);
    EXPECT_EQ(offsets.back(), 5);
    closeWindow(window);
}

}  // namespace velra::testing
