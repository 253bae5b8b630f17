/*
 * Runs delayed steps either on the GLib main loop or on a clock that moves only when told to.
 * Scheduling creates a token shared by the handle and the queued step, holding a callback that
 * takes the step out of its queue. Both schedulers mark the token fired and drop that callback
 * before calling the step, so cancelling from then on does nothing.
 */
#include "core/Scheduler.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace velra {

StepHandle& StepHandle::operator=(StepHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        token_ = std::move(other.token_);
    }
    return *this;
}

void StepHandle::cancel() {
    if (!token_) return;
    // The handle is empty before the callback runs, and this local keeps the token alive while
    // removal destroys the step that shares it.
    auto token = std::move(token_);
    if (token->cancelled || token->fired) return;
    token->cancelled = true;
    if (auto onCancel = std::move(token->onCancel)) onCancel();
}

namespace {
Scheduler* gMain = nullptr;
}

Scheduler& Scheduler::main() { return gMain ? *gMain : GLibScheduler::instance(); }
void Scheduler::setMain(Scheduler* scheduler) { gMain = scheduler; }

ScopedMainScheduler::ScopedMainScheduler(Scheduler& s) : previous_(gMain) { gMain = &s; }
ScopedMainScheduler::~ScopedMainScheduler() { gMain = previous_; }

// ---- GLib ----

GLibScheduler& GLibScheduler::instance() {
    static GLibScheduler s;
    return s;
}

double GLibScheduler::now() const { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

namespace {
struct GLibStep {
    std::function<void()> fn;
    std::shared_ptr<StepHandle::Token> token;
};

gboolean runGLibStep(gpointer data) {
    auto* step = static_cast<GLibStep*>(data);
    if (!step->token->cancelled) {
        step->token->fired = true;
        step->token->onCancel = nullptr;
        auto fn = std::move(step->fn);
        fn();
    }
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes away, whether it ran or was removed, so the step is freed
// once on either path.
void destroyGLibStep(gpointer data) { delete static_cast<GLibStep*>(data); }
}  // namespace

StepHandle GLibScheduler::schedule(double delay, std::function<void()> fn) {
    auto token = std::make_shared<StepHandle::Token>();
    auto* step = new GLibStep{std::move(fn), token};
    guint id;
    // Timers run at default priority so they interleave with input and drawing as the toolkit expects.
    if (delay <= 0) {
        id = g_idle_add_full(G_PRIORITY_DEFAULT, runGLibStep, step, destroyGLibStep);
    } else {
        // Rounds to whole milliseconds: 0.3 becomes 300, and 0.0004 becomes 0, which is raised to
        // 1 below.
        auto ms = static_cast<guint>(std::llround(delay * 1000.0));
        id = g_timeout_add_full(G_PRIORITY_DEFAULT, std::max<guint>(ms, 1), runGLibStep, step, destroyGLibStep);
    }
    token->onCancel = [id] { g_source_remove(id); };
    return StepHandle(token);
}

// ---- Virtual ----

VirtualScheduler::VirtualScheduler() : alive_(std::make_shared<bool>(true)) {}
VirtualScheduler::~VirtualScheduler() {
    *alive_ = false;
    for (auto& [key, entry] : steps_) entry.token->onCancel = nullptr;
}

StepHandle VirtualScheduler::schedule(double delay, std::function<void()> fn) {
    auto token = std::make_shared<StepHandle::Token>();
    Key key{now_ + std::max(0.0, delay), nextSeq_++};
    steps_.emplace(key, Entry{std::move(fn), token});
    std::weak_ptr<bool> alive = alive_;
    token->onCancel = [this, key, alive] {
        if (auto a = alive.lock(); a && *a) steps_.erase(key);
    };
    return StepHandle(token);
}

bool VirtualScheduler::runNext(double until) {
    if (steps_.empty()) return false;
    auto it = steps_.begin();
    // The margin absorbs rounding: 0.2 scheduled at 0.1 is due at 0.30000000000000004, which still
    // counts as due at 0.3.
    if (it->first.due > until + 1e-12) return false;
    now_ = std::max(now_, it->first.due);
    // Taken out of the map before the call, since the step may schedule or cancel others and
    // change the map.
    Entry entry = std::move(it->second);
    steps_.erase(it);
    entry.token->fired = true;
    entry.token->onCancel = nullptr;
    entry.fn();
    return true;
}

// Steps added along the way run too if they fall inside the span: from 0, advance(1) runs a step
// at 0.3 and the one it schedules 0.5 later, at 0.8.
void VirtualScheduler::advance(double seconds) {
    const double until = now_ + std::max(0.0, seconds);
    while (runNext(until)) {
    }
    now_ = std::max(now_, until);
}

void VirtualScheduler::runUntilIdle(int limit) {
    for (int i = 0; i < limit && !steps_.empty(); ++i) runNext(steps_.begin()->first.due);
}

double VirtualScheduler::nextDueTime() const { return steps_.empty() ? -1.0 : steps_.begin()->first.due; }

}  // namespace velra
