/*
 * Exercises platform::InstanceLock on real lock files. It checks that a second holder of the same
 * file is refused while one of another file is not. It checks that a waiting tryLock succeeds once
 * the holder is destroyed and that a killed holder's lock is released with its process. It also
 * checks that a folder which cannot hold the file still grants the lock.
 */
#include "platform/instance_lock.h"

#include "support/temp_dir.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(InstanceLock, SecondHolderIsRefusedWhileTheFirstRuns)
{
    TempDir dir;
    platform::InstanceLock first(dir.file(".Quorlin.lock"));
    ASSERT_TRUE(first.tryLock(0));
    platform::InstanceLock second(dir.file(".Quorlin.lock"));
    EXPECT_FALSE(second.tryLock(200));
    // Another kind of program has a lock of its own.
    platform::InstanceLock updater(dir.file(".Stellhaven.lock"));
    EXPECT_TRUE(updater.tryLock(0));
}

TEST(InstanceLock, WaitingHolderGetsTheLockOnceTheFirstEnds)
{
    TempDir dir;
    auto first = std::make_unique<platform::InstanceLock>(dir.file(".lock"));
    ASSERT_TRUE(first->tryLock(0));
    // Destroys the first lock 300 ms later while the main thread is already inside tryLock, so the
    // second lock succeeds only if tryLock keeps retrying while it waits.
    std::thread ender([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.reset();
    });
    platform::InstanceLock second(dir.file(".lock"));
    EXPECT_TRUE(second.tryLock(10000));
    ender.join();
}

TEST(InstanceLock, AHolderThatCrashedLeavesNoLockBehind)
{
    TempDir dir;
    const QString path = dir.file(".lock");
    // The child writes to this pipe once it holds the lock; without it the parent could try first
    // and take the lock itself.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::InstanceLock held(path);
        const bool locked = held.tryLock(0);
        const char byte = locked ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    platform::InstanceLock mine(path);
    // Refused while the child lives, then granted after SIGKILL and waitpid, where the child runs
    // no cleanup of its own.
    EXPECT_FALSE(mine.tryLock(0));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(mine.tryLock(2000));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(InstanceLock, AFolderThatCannotHoldTheFileIsNoReasonToRefuse)
{
    platform::InstanceLock lock(QStringLiteral("/nonexistent-folder/.lock"));
    EXPECT_TRUE(lock.tryLock(0));
}

} // namespace
