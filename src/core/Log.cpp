/*
 * Turns a message into one bounded, escaped line and hands it to the installed sink or, without
 * one, to standard error. Escaping comes first, so a sink receives the same text that standard
 * error would show. The sink is the only state the loggers share, and a mutex guards both its
 * replacement and its reading.
 */
#include "core/Log.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

namespace velra {

namespace {
// One line of the log at most this long: a message is a sentence or two, never a server's page.
constexpr std::size_t kLogLineLimit = 8192;

std::mutex gSinkMutex;
// Callers hold gSinkMutex while they use the reference.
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

std::string untrustedText(std::string_view text, std::size_t maxBytes) {
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 16);
    char escape[16];
    std::size_t at = 0;
    while (at < text.size()) {
        const char* p = text.data() + at;
        const auto left = static_cast<gssize>(text.size() - at);
        const gunichar c = g_utf8_get_char_validated(p, left);
        std::size_t length = 1;
        std::string_view piece;
        // GLib returns -1 for an invalid sequence and -2 for one cut short. Only one byte is
        // consumed here, so decoding resumes at the very next byte.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || c == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(*p));
            piece = escape;
        } else {
            length = static_cast<std::size_t>(g_utf8_next_char(p) - p);
            if (c == '\n') piece = "\\n";
            else if (c == '\r') piece = "\\r";
            else if (c == '\t') piece = "\\t";
            else if (c < 0x20 || c == 0x7F) {
                std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
                piece = escape;
            } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
                       (c >= 0x2066 && c <= 0x2069)) {
                std::snprintf(escape, sizeof escape, "\\u{%04x}", static_cast<unsigned>(c));
                piece = escape;
            } else {
                piece = std::string_view(p, length);
            }
        }
        // Checked before appending, so neither a character nor an escape is split. With maxBytes
        // 4, "abc", a line break and "de" stop at the break: 3 + 2 exceeds 4, and the note counts
        // 3 source bytes. The note itself comes on top of maxBytes.
        if (out.size() + piece.size() > maxBytes) {
            out += "\u2026 (" + std::to_string(text.size() - at) + " bytes more)";
            return out;
        }
        out += piece;
        at += length;
    }
    return out;
}

void Logger::write(LogLevel level, std::string_view message) const {
    std::string text = untrustedText(message, kLogLineLimit);
    Sink current;
    {
        // The sink is copied under the lock and called after its release, so a sink that logs does
        // not deadlock.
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

// A write that has already copied the old sink may still call it after this returns.
void Logger::setSinkForTesting(Sink s) {
    std::lock_guard lock(gSinkMutex);
    sink() = std::move(s);
}

}  // namespace velra
