#pragma once

#include <QString>

namespace platform {

// One program of a kind per installation: a lock on a file in the program folder, which the
// system releases when the holder ends in any way, a crash included.
class InstanceLock
{
public:
    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock, waiting at most `waitMs` for another holder to let go. True when this
    // program holds it, or when the lock file cannot be made at all (a folder the player
    // cannot write is no reason to refuse to start).
    bool tryLock(int waitMs);

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace platform
