#pragma once
// The scroll-to-top hook of a scrolling page: made from a request token and a callback, it makes
// the invisible AppKitScrollTopResetView to place in the scroll content and hands each new token
// to it. A page asks for a reset by raising its counter; `onReset` runs once per new token, after
// the reset (or after five turns without a scroll view to reset).
//
//   auto* hook = AppKitScrollTopResetter{imageScrollResetRequest, onReset}.makeView();
//   column.prepend(*hook);
//   imageScrollResetRequest.observe([=](const int& token) { AppKitScrollTopResetter{token, onReset}.updateView(*hook); });

#include <functional>

#include "ui/AppKitScrollTopResetView.h"

namespace velra {

struct AppKitScrollTopResetter {
    int requestToken = 0;
    std::function<void()> onReset;

    AppKitScrollTopResetView* makeView() const {
        auto* view = Gtk::make_managed<AppKitScrollTopResetView>();
        updateView(*view);
        return view;
    }
    void updateView(AppKitScrollTopResetView& view) const { view.update(requestToken, onReset); }
};

}  // namespace velra
