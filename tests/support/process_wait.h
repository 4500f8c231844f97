#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>

// Waits at most `ms` for the child `pid` to end. Its exit code (-1 when it did not exit
// normally), or nothing when it was still running; then it has been killed and reaped, so a
// program stuck behind an unexpected box never outlives its test.
inline std::optional<int> waitForChildExit(pid_t pid, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    for (;;) {
        const pid_t rc = ::waitpid(pid, &status, WNOHANG);
        if (rc == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (rc < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}
