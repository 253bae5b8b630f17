/*
 * Runs a text change as a letter-by-letter sweep. setText keeps the old text as outgoingText_,
 * gives each letter position a progress value at 0 and starts a coroutine that sets the values
 * going one after another. The row getters turn them into offsets and opacities to draw, and the
 * coroutine drops the old text and the values after its last pause.
 */
#include "ui/LetterSweepModel.h"

#include <algorithm>

#include "core/Text.h"

namespace velra {

LetterSweepModel::LetterSweepModel(std::string text) : text_(std::move(text)) {}

// The coroutine works on this object's members, so it has to be cancelled before they go.
LetterSweepModel::~LetterSweepModel() { transitionTask_.cancel(); }

void LetterSweepModel::setText(std::string text) {
    // An unchanged text does not sweep; the empty text set again runs the letterless sweep (a pause
    // of 0.36 s that draws nothing), as a change between two texts without letters does.
    if (text == text_ && !text.empty()) return;
    std::string old = std::move(text_);
    text_ = std::move(text);
    // The running sweep indexes progress_, so it is cancelled before the vector is rebuilt.
    transitionTask_.cancel();
    // The longer text sets the count: going from 3 letters to 5 makes five values, and the
    // outgoing row reads only the first three.
    const std::size_t n = std::max(text::graphemeCount(old), text::graphemeCount(text_));
    outgoingText_ = std::move(old);
    progress_.clear();
    for (std::size_t i = 0; i < n; ++i) progress_.push_back(std::make_unique<AnimatedValue>(0));
    for (auto& p : progress_) p->signalChanged().connect([this] { changed_.emit(); });
    transitionTask_ = sweepLetters(n);
    changed_.emit();
}

void LetterSweepModel::disappear() { transitionTask_.cancel(); }

Task LetterSweepModel::sweepLetters(std::size_t n) {
    if (n == 0) {
        const bool slept = co_await sleepFor(kSettleDelay);
        if (!slept) co_return;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (Task::currentIsCancelled()) co_return;
            if (i < progress_.size()) progress_[i]->animateTo(1, letterAnimation());
            // With n = 3 the letters start at 0, 0.054 and 0.108 s, and the sweep ends at 0.468 s.
            const double pause = i + 1 == n ? kSettleDelay : kLetterInterval;
            const bool slept = co_await sleepFor(pause);
            if (!slept) co_return;
        }
    }
    if (Task::currentIsCancelled()) co_return;
    // This ends the sweep: isSweeping turns false and both rows come back empty.
    outgoingText_.reset();
    progress_.clear();
    changed_.emit();
}

double LetterSweepModel::progressAt(std::size_t i) const { return i < progress_.size() ? progress_[i]->value() : 0; }

std::vector<double> LetterSweepModel::characterProgress() const {
    std::vector<double> out;
    out.reserve(progress_.size());
    for (const auto& p : progress_) out.push_back(p->value());
    return out;
}

bool LetterSweepModel::isAnimating() const {
    return std::any_of(progress_.begin(), progress_.end(), [](const auto& p) { return p->isAnimating(); });
}

std::vector<LetterSweepModel::Letter> LetterSweepModel::outgoingRow() const {
    std::vector<Letter> out;
    if (!outgoingText_) return out;
    const auto letters = text::graphemes(*outgoingText_);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // The spring can pass 1. The offset follows it there, while the opacity is held within 0
        // to 1.
        const double p = progressAt(i), c = std::clamp(p, 0.0, 1.0);
        out.push_back({letters[i], -kRise * p, 1 - c});
    }
    return out;
}

std::vector<LetterSweepModel::Letter> LetterSweepModel::incomingRow() const {
    std::vector<Letter> out;
    if (!outgoingText_) return out;
    const auto letters = text::graphemes(text_);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const double p = progressAt(i), c = std::clamp(p, 0.0, 1.0);
        // At p = 0.25 the letter is 5.25 points below its place and a quarter opaque.
        out.push_back({letters[i], kRise * (1 - p), c});
    }
    return out;
}

}  // namespace velra
