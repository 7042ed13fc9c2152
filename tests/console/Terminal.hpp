// Runs the kalvex console on a pseudo-terminal, so that tests can type at its prompt, press
// Ctrl-C and Tab, and read what it shows.
#pragma once

#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace kalvex::testing {

class Terminal {
public:
    // Starts the console in `folder` with the given environment additions.
    Terminal(const std::string& binary, const std::string& folder, std::vector<std::pair<std::string, std::string>> env) {
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 100;
        pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0; }
    void type(const std::string& keys) {
        std::size_t done = 0;
        while (done < keys.size()) {
            ssize_t n = ::write(fd_, keys.data() + done, keys.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Reads until the output since the last mark holds `text` (true) or the time is up (false).
    bool waitFor(const std::string& text, int seconds = 10) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (output_.find(text, mark_) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            output_.append(buf, static_cast<std::size_t>(n));
        }
        mark_ = output_.find(text, mark_) + text.size();
        return true;
    }
    // Everything shown so far (for failure messages).
    const std::string& output() const { return output_; }
    // Output after the last text waited for, up to what has arrived.
    std::string sinceMark() const { return output_.substr(mark_); }
    // Waits for the console to end; its exit status, or -1.
    int exitStatus() {
        int status = 0;
        std::string rest;
        for (;;) {  // drain, so that the console is not blocked writing
            char buf[4096];
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, static_cast<std::size_t>(n));
        }
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
    std::size_t mark_ = 0;
};

}  // namespace kalvex::testing
