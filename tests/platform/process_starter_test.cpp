#include "platform/process_starter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A program that has ended is no longer running, even before anybody has collected it: a
// detached program is reaped by whoever adopted it, and until then it is a zombie.
TEST(ProcessIsRunningTest, AZombieHasEnded)
{
    const pid_t sleeper = ::fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        ::pause();
        ::_exit(0);
    }
    const pid_t quitter = ::fork();
    ASSERT_GE(quitter, 0);
    if (quitter == 0)
        ::_exit(0);

    // The quitter's end is only collected below: until then it is a zombie of ours.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(quitter), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(platform::ProcessIsRunning(quitter));
    EXPECT_TRUE(platform::ProcessIsRunning(sleeper));

    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    ::waitpid(quitter, nullptr, 0);
    EXPECT_FALSE(platform::ProcessIsRunning(quitter)) << "gone altogether";
}

} // namespace
