#pragma once
// Logging with the application's categories. Lines go to standard error as
// "velra[Category] <level>: message"; tests can capture them.

#include <functional>
#include <string>
#include <string_view>

namespace velra {

enum class LogLevel { Debug, Info, Notice, Error, Fault };

class Logger {
public:
    explicit Logger(std::string category) : category_(std::move(category)) {}

    void debug(std::string_view message) const { write(LogLevel::Debug, message); }
    void info(std::string_view message) const { write(LogLevel::Info, message); }
    void notice(std::string_view message) const { write(LogLevel::Notice, message); }
    void error(std::string_view message) const { write(LogLevel::Error, message); }
    void fault(std::string_view message) const { write(LogLevel::Fault, message); }
    void write(LogLevel level, std::string_view message) const;

    const std::string& category() const { return category_; }

    // The application's categories.
    static const Logger& capture();      // "Capture"
    static const Logger& permissions();  // "Permissions"
    static const Logger& general();      // "General" (storage failures and the like)

    using Sink = std::function<void(const std::string& category, LogLevel, const std::string& message)>;
    // Replaces where lines go (nullptr restores standard error). Tests only.
    static void setSinkForTesting(Sink sink);

private:
    std::string category_;
};

const char* toString(LogLevel level);

// Text from outside (a server's error, a file's contents, an argument) made fit for one log line:
// control characters (line breaks, escape sequences, C1 controls), line and paragraph separators
// and direction overrides written as escapes ("\n", "\x1b", "\u{2028}"), bytes that are not
// UTF-8 as "\xHH", and anything past `maxBytes` cut at a character with the count of what was
// left out. Every line the Logger writes goes through it (with a generous limit).
std::string untrustedText(std::string_view text, std::size_t maxBytes = 512);

}  // namespace velra
