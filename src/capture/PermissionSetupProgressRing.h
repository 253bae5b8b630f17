#pragma once
// The home permission card's ring: two half-circle segments, dark for each granted permission and
// faint otherwise, around the count ("1·2").

#include <gtkmm/widget.h>

namespace velra {

class PermissionSetupProgressRing : public Gtk::Widget {
public:
    explicit PermissionSetupProgressRing(int grantedCount = 0);

    void setGrantedCount(int grantedCount);
    int grantedCount() const { return grantedCount_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void updateAccessibleLabel();
    int grantedCount_;
};

}  // namespace velra
