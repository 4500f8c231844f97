#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

// `marovia-publish serve <root>` on a free port for the life of the object; port() is 0 when
// it did not start.
class ServedRelease
{
public:
    ServedRelease(const QString& tool, const QString& root, const QStringList& extra = {})
    {
        m_process.start(tool, QStringList{QStringLiteral("serve"), root} + extra);
        QByteArray said;
        QDeadlineTimer deadline(20000);
        while (!said.contains('\n') && !deadline.hasExpired() &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            said += m_process.readAllStandardOutput();
        }
        const qsizetype at = said.indexOf("http://127.0.0.1:");
        if (at >= 0)
            m_port = said.mid(at + 17).split('/').first().toInt();
    }
    ~ServedRelease()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ServedRelease(const ServedRelease&) = delete;
    ServedRelease& operator=(const ServedRelease&) = delete;

    int port() const { return m_port; }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    // What it printed so far after its first line, one line per request.
    QString log() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QProcess m_process;
    int m_port = 0;
};
