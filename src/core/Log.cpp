#include "core/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace velra {

namespace {
std::mutex gSinkMutex;
Logger::Sink& sink() {
    static Logger::Sink s;
    return s;
}
}  // namespace

const char* toString(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Notice: return "notice";
        case LogLevel::Error: return "error";
        case LogLevel::Fault: return "fault";
    }
    return "info";
}

void Logger::write(LogLevel level, std::string_view message) const {
    std::string text(message);
    Sink current;
    {
        std::lock_guard lock(gSinkMutex);
        current = sink();
    }
    if (current) {
        current(category_, level, text);
        return;
    }
    // One fwrite per line so lines from different threads do not interleave.
    std::string line = "velra[" + category_ + "] " + toString(level) + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

const Logger& Logger::capture() {
    static const Logger l("Capture");
    return l;
}

const Logger& Logger::permissions() {
    static const Logger l("Permissions");
    return l;
}

const Logger& Logger::general() {
    static const Logger l("General");
    return l;
}

void Logger::setSinkForTesting(Sink s) {
    std::lock_guard lock(gSinkMutex);
    sink() = std::move(s);
}

}  // namespace velra
