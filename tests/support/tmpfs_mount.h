#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>

// A small tmpfs mounted on a folder for the life of the object: a real disk that fills up.
// Mounting needs root (tests and CI run as root); error() tells why it failed otherwise.
class TmpfsMount
{
public:
    TmpfsMount(const QString& dir, qint64 bytes) : m_dir(QFile::encodeName(dir))
    {
        QDir().mkpath(dir);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", m_dir.constData(), "tmpfs", 0, options.c_str()) == 0)
            m_mounted = true;
        else
            m_error = QStringLiteral("mount -t tmpfs on %1 refused: %2")
                          .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~TmpfsMount()
    {
        // A process that still holds a file there must not keep the test's folder mounted.
        if (m_mounted && ::umount(m_dir.constData()) != 0)
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& error() const { return m_error; }

private:
    QByteArray m_dir;
    bool m_mounted = false;
    QString m_error;
};
