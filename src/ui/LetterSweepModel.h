#pragma once
// VelraLetterSweepText's behaviour: when its text changes, the old text rises 7 points and fades
// while the new one rises into place from 7 points below, letter by letter, first to last: one
// letter every 0.054 s, each on a spring (response 0.34 s, damping 0.92), settling 0.36 s after the
// last letter starts. Letters are user-perceived characters.

#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Task.h"
#include "ui/Animation.h"

namespace velra {

class LetterSweepModel {
public:
    static constexpr double kLetterInterval = 0.054;
    static constexpr double kSettleDelay = 0.36;
    static constexpr double kRise = 7;
    static Animation letterAnimation() { return Animation::spring(0.34, 0.92, 0.08); }

    explicit LetterSweepModel(std::string text = {});
    ~LetterSweepModel();
    LetterSweepModel(const LetterSweepModel&) = delete;
    LetterSweepModel& operator=(const LetterSweepModel&) = delete;

    // A different text starts a sweep from the text shown until now; the same (non-empty) text changes nothing.
    void setText(std::string text);
    // The view left the screen: the running sweep stops where it is.
    void disappear();

    const std::string& text() const { return text_; }
    const std::optional<std::string>& outgoingText() const { return outgoingText_; }
    bool isSweeping() const { return outgoingText_.has_value(); }
    // Progress of each letter now (animated), as many entries as the longer of the two texts.
    std::vector<double> characterProgress() const;
    bool isAnimating() const;

    struct Letter {
        std::string text;
        double offsetY;
        double opacity;
    };
    // The two rows drawn while sweeping (empty when settled).
    std::vector<Letter> outgoingRow() const;
    std::vector<Letter> incomingRow() const;

    // Any change to what is drawn starts (text, sweep start and end, a letter's spring).
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    Task sweepLetters(std::size_t count);
    double progressAt(std::size_t i) const;

    std::string text_;
    std::optional<std::string> outgoingText_;
    std::vector<std::unique_ptr<AnimatedValue>> progress_;
    Task transitionTask_;
    sigc::signal<void()> changed_;
};

}  // namespace velra
