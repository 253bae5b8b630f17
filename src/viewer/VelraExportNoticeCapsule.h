#pragma once
// The viewer's result notice: a dark capsule 38 points high holding a success or failure symbol and
// one line of text, 14 points of inset at either end, its width following the text. Back to front:
// a soft shadow, the ultra-thin material, "0D0D0D" at 84 % and a 1-point inner outline of white at
// 10 %. Content changes (a new notice over a shown one) happen in place.

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>

namespace velra {

class VelraExportNoticeSurface;

// A filled circle with a check mark or an exclamation mark cut out of it.
class VelraNoticeSymbol : public Gtk::Widget {
public:
    static constexpr double kSize = 15;
    VelraNoticeSymbol();
    void setSuccess(bool isSuccess);
    bool isSuccess() const { return isSuccess_; }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    bool isSuccess_ = true;
};

class VelraExportNoticeCapsule : public Gtk::Widget {
public:
    static constexpr double kHeight = 38, kInset = 14, kSpacing = 8;
    VelraExportNoticeCapsule();
    ~VelraExportNoticeCapsule() override;

    void setNotice(const std::string& message, bool isSuccess);
    std::string message() const { return label_->get_text(); }
    bool isSuccess() const { return symbol_->isSuccess(); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    bool contains_vfunc(double, double) const override { return false; }

private:
    void release();
    VelraExportNoticeSurface* surface_ = nullptr;
    VelraNoticeSymbol* symbol_ = nullptr;
    Gtk::Label* label_ = nullptr;
};

}  // namespace velra
