#pragma once

#include <QString>
#include <QStringList>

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

class SystemProcessStarter final : public ProcessStarter
{
public:
    bool start(const QString& program, const QStringList& arguments, int waitMs) override;
};

} // namespace platform
