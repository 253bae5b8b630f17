#pragma once
// What every view of a page does when the page's web process ends (a crash, or ended by the memory
// watchdog): the first time it says so and loads the page once more; should the page end again, it
// says so and leaves it (a page that ends its process every time would otherwise load for ever).

namespace velra {

class WebContentTermination {
public:
    static constexpr const char* kReloadingNotice = "The page stopped working and is loading again.";
    static constexpr const char* kEndedNotice = "The page stopped working again. Close the window and try once more.";

    // The page ended: whether to load it again (the first time only).
    bool pageEnded() {
        const bool reload = !reloaded_;
        reloaded_ = true;
        return reload;
    }
    static const char* notice(bool reloading) { return reloading ? kReloadingNotice : kEndedNotice; }

private:
    bool reloaded_ = false;
};

}  // namespace velra
