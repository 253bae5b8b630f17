#pragma once
// The onboarding's captions: the spoken caption sits at a fixed height (`focalY`) while earlier
// captions drift upwards and fade and later ones wait below. The view has no timers: it moves when
// the sequence changes `topIndex` inside its animation. The geometry is in plain functions, so
// tests check offsets and opacities without a display.

#include <gtkmm/widget.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/OnboardingSequence.h"

namespace velra {

class EffectBin;

class SpeechCaption : public Gtk::Widget {
public:
    using Caption = OnboardingSequence::Caption;

    // Each row of a caption takes 40 points; the text is the system font at 30 points, medium.
    static constexpr double kRowHeight = 40;
    static constexpr double kFontSize = 30;

    struct Metrics {
        double focalY = 56;
        std::optional<double> visibleHeight;  // none: the sequence's captionZoneHeight
        double containerOffsetY = 0;
        double sentenceSpacing = 16;
        double clipOvershoot = 140;
        // Above the area a caption is gone `topClearance` points up, fading over `topFadeHeight`
        // before that: the window controls sit just above the area.
        double topClearance = 24;
        double topFadeHeight = 24;
    };

    // ---- Geometry ----

    // The rows of a caption joined: words with one space, rows with line breaks.
    static std::string text(const Caption& caption);
    // Indices shown, first to last (first > last: none).
    static std::pair<int, int> shownRange(int topIndex, int count, bool onboardingComplete);
    static double opacity(int index, int topIndex, bool onboardingComplete);
    // From the top of the caption area to the top of caption `index`.
    // The share of a caption's opacity left where its top lies (from the area's top).
    static double topFade(double captionTop, const Metrics& metrics);
    static double offsetY(int index, int topIndex, const std::vector<Caption>& captions, const Metrics& metrics);

    SpeechCaption(OnboardingSequence& sequence, Metrics metrics);
    ~SpeechCaption() override;

    const Metrics& metrics() const { return metrics_; }
    double areaHeight() const;
    // The caption views, by index (tests and pictures).
    std::size_t captionViewCount() const { return captions_.size(); }
    EffectBin* captionView(std::size_t index) const { return index < captions_.size() ? captions_[index] : nullptr; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void sync();
    void release();

    OnboardingSequence& sequence_;
    Metrics metrics_;
    std::vector<EffectBin*> captions_;
    std::vector<sigc::connection> connections_;
};

}  // namespace velra
