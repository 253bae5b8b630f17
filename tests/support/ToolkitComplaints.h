#pragma once
// What GTK, GDK, GSK and GObject print when the application misuses them (a widget asked to
// resize while it is finalized, one finalized with children left, a snapshot without an
// allocation): found in a process's output, or in this process's own standard error while a test
// runs.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace velra::testing {

// The lines of `output` that are warnings, criticals or errors of the toolkit's log domains.
inline std::string toolkitComplaints(const std::string& output) {
    const auto complains = [](const std::string& line) {
        for (const char* domain : {"Gtk-", "Gdk-", "Gsk-", "GLib-GObject-", "Gtkmm-", "glibmm-"})
            for (const char* level : {"CRITICAL", "WARNING", "ERROR"})
                if (line.find(std::string(domain) + level) != std::string::npos) return true;
        return false;
    };
    std::string found, line;
    std::istringstream lines(output);
    while (std::getline(lines, line))
        if (complains(line)) found += line + "\n";
    return found;
}

inline std::string fileContents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard error goes to a file of its own from construction to take() (or destruction), and
// is shown again afterwards: what GLib's default log writer printed meanwhile.
class StderrCapture {
public:
    StderrCapture() {
        char name[] = "/tmp/velra-stderr-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        path_ = name;
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { take(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture; what was printed, which is printed again to the real standard error.
    std::string take() {
        if (saved_ < 0) return taken_;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        taken_ = fileContents(path_);
        unlink(path_.c_str());
        if (!taken_.empty()) {
            std::fputs(taken_.c_str(), stderr);
            std::fflush(stderr);
        }
        return taken_;
    }

private:
    std::string path_;
    int saved_ = -1;
    std::string taken_;
};

}  // namespace velra::testing
