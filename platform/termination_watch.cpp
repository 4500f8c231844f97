/*
 * Uses the self-pipe pattern: the SIGTERM and SIGHUP handlers write one byte to a socket pair. A
 * socket notifier on the UI thread drains the socket and emits requested. The pair is global
 * because the signal handler cannot reach the object. The destructor restores default handling
 * before closing both ends.
 */
#include "termination_watch.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};

// Only what is safe in a signal handler: one write to a socket the UI thread watches.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

TerminationWatch::TerminationWatch(QObject* parent) : QObject(parent)
{
    // Non-blocking ends keep the handler's write from blocking when the buffer is full, and let
    // the drain loop stop once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Several signals may have queued bytes; draining them all turns them into one emission.
        while (::read(g_pipe[0], bytes, sizeof(bytes)) > 0) {
        }
        emit requested();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

TerminationWatch::~TerminationWatch()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace platform
