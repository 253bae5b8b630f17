#pragma once
// Judges a link field's text once per turn of the main loop, with the text from before that turn:
// a paste over a selection (which GTK makes a delete and an insert) is one change, not two.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "core/Observable.h"
#include "core/Scheduler.h"

namespace velra {

class LinkFieldTextJudge {
public:
    using Handler = std::function<void(const std::string& oldText, const std::string& newText)>;
    // The connection goes to `connections`, which the owner disconnects before `text` goes.
    void watch(Observable<std::string>& text, Handler handler, std::vector<sigc::connection>& connections);

private:
    void judge();
    Observable<std::string>* text_ = nullptr;
    Handler handler_;
    // The text recorded after the last judgement: the observer sees only the new value.
    std::optional<std::string> before_;
    StepHandle step_;
};

}  // namespace velra
