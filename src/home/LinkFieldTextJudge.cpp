/*
 * Observes a field's text and defers the comparison to a scheduled step, so edits that cancel out
 * within a turn never reach the handler.
 */
#include "home/LinkFieldTextJudge.h"

namespace velra {

void LinkFieldTextJudge::watch(Observable<std::string>& text, Handler handler,
                               std::vector<sigc::connection>& connections) {
    text_ = &text;
    handler_ = std::move(handler);
    before_ = text.get();
    connections.push_back(text.observe([this](const std::string&) { judge(); }));
}

void LinkFieldTextJudge::judge() {
    // The text before this turn's first change is kept.
    if (step_.pending()) return;
    step_ = Scheduler::main().schedule(0, [this] {
        const std::string oldText = before_.value_or(std::string());
        const std::string newText = text_->get();
        // Recorded before the handler runs, so a change the handler makes is compared with this
        // text.
        before_ = newText;
        if (oldText != newText) handler_(oldText, newText);
    });
}

}  // namespace velra
