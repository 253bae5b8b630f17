/*
 * Numbers the windows, clears their weak references on destruction, and runs the start, tick and
 * stop cycle of display links.
 */
#include "ui/ShellWindow.h"

namespace velra {

namespace {
int gNextWindowNumber = 1;
}

ShellWindow::ShellWindow() : number_(gNextWindowNumber++), anchor_(std::make_shared<ShellWindow*>(this)) {}

ShellWindow::~ShellWindow() { *anchor_ = nullptr; }

void DisplayLinkDriver::start() {
    if (running_) return;
    running_ = true;
    startTicks();
}

void DisplayLinkDriver::stop() {
    if (!running_ && !onTick) return;
    running_ = false;
    stopTicks();
    onTick = nullptr;
}

void DisplayLinkDriver::fire() {
    if (!running_ || !onTick) return;
    auto tick = onTick;  // the tick may stop the driver, which drops onTick
    tick();
}

void SchedulerDisplayLink::startTicks() { scheduleNext(); }

void SchedulerDisplayLink::scheduleNext() {
    step_ = Scheduler::main().schedule(interval_, [this] {
        fire();
        // Each step is scheduled singly, so the chain lasts only while it renews itself; a tick
        // that stopped the driver ends it here.
        if (isRunning()) scheduleNext();
    });
}

}  // namespace velra
