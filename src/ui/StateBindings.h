#pragma once
// Views that follow published state. Each binding runs its update once at once (landing without
// animation) and again whenever one of its sources publishes. Effects and animated values move with
// the animation of the change that published (currentViewAnimation()), and only when their target
// really changes: a value published again unchanged never restarts a motion that is under way.
//
//   bindings.effect(bin->model(), [&] { return Effect{.opacity = home.showFileOption ? 1.0 : 0.0}; },
//                   home.showFileOption);
//   bindings.value(panelHeight, [&] { return home.entranceMinimumHeight(); }, home.captionStage,
//                  home.visibleHeight);
//
// Sources are anything with signalChanged(): Observables and AnimatedValues. Main thread only.
// Disconnect (or destroy) the bindings before what their updates touch goes away.

#include <sigc++/sigc++.h>

#include <functional>
#include <vector>

#include "ui/Animation.h"
#include "ui/EffectModel.h"
#include "ui/ViewAnimation.h"

namespace velra {

// Moves `model` to `target` with the current transaction's animation; nothing when it is already
// going there.
void followEffect(EffectModel& model, const Effect& target);
void followValue(AnimatedValue& value, double target);

class StateBindings {
public:
    StateBindings() = default;
    ~StateBindings() { disconnect(); }
    StateBindings(const StateBindings&) = delete;
    StateBindings& operator=(const StateBindings&) = delete;

    void disconnect() {
        for (auto& c : connections_) c.disconnect();
        connections_.clear();
    }

    template <class... Sources>
    void watch(std::function<void()> update, Sources&... sources) {
        (connections_.push_back(sources.signalChanged().connect([update](const auto&...) { update(); })), ...);
        // A view made inside a transaction lands where its state puts it; it must not animate
        // there from its defaults.
        withoutViewAnimation(update);
    }
    // Only later changes: the update does not run now.
    template <class... Sources>
    void onChange(std::function<void()> update, Sources&... sources) {
        (connections_.push_back(sources.signalChanged().connect([update](const auto&...) { update(); })), ...);
    }

    template <class... Sources>
    void effect(EffectModel& model, std::function<Effect()> compute, Sources&... sources) {
        watch([&model, compute = std::move(compute)] { followEffect(model, compute()); }, sources...);
    }

    template <class... Sources>
    void value(AnimatedValue& value, std::function<double()> compute, Sources&... sources) {
        watch([&value, compute = std::move(compute)] { followValue(value, compute()); }, sources...);
    }

private:
    std::vector<sigc::connection> connections_;
};

}  // namespace velra
