#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace platform {

// Starts other programs. The started program inherits the current directory and the
// environment; it is never killed when this program ends.
class ProcessStarter
{
public:
    virtual ~ProcessStarter() = default;
    // Starts `program` with `arguments` and waits at most `waitMs` for it to end.
    // Returns whether the program could be started.
    virtual bool start(const QString& program, const QStringList& arguments, int waitMs) = 0;
};

// True while the process `pid` runs. A process that has ended but whose parent has not yet
// collected it (a zombie, as a detached program is until the system reaps it) has ended.
bool ProcessIsRunning(qint64 pid);

class SystemProcessStarter final : public ProcessStarter
{
public:
    bool start(const QString& program, const QStringList& arguments, int waitMs) override;
};

} // namespace platform
