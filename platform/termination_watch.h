#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns the system's requests to end (SIGTERM, and SIGHUP when the player logs out) into a
// signal on the UI thread, so that a running job can stop cleanly and keep what it has.
// One per program, made in main().
class TerminationWatch : public QObject
{
    Q_OBJECT

public:
    explicit TerminationWatch(QObject* parent = nullptr);
    ~TerminationWatch() override;

signals:
    void requested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
