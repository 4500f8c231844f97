/*
 * Runs each batch of removals on a std::thread of its own, kept in one function-local static
 * registry whose destructor joins every thread still listed at normal exit. start and waitAll
 * share one mutex-guarded list; waitAll swaps it out under the lock and joins outside it, so new
 * removals can start while it waits.
 */
#include "background_removal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

void removeAll(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // A real folder goes with its contents, but a link to a folder is removed as a link,
        // leaving its target alone; failures are ignored.
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

class Removals
{
public:
    ~Removals() { waitAll(); }

    void start(QStringList paths)
    {
        std::lock_guard lock(m_mutex);
        try {
            // The lambda captures its own copy of the list, since the thread outlives this call.
            m_threads.emplace_back([paths] { removeAll(paths); });
        } catch (const std::system_error&) {
            // No thread to be had: the removals are done here, as they were before.
            removeAll(paths);
        }
    }

    void waitAll()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread& thread : threads)
            thread.join();
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

Removals& removals()
{
    static Removals instance;
    return instance;
}

} // namespace

void RemoveInBackground(QStringList paths)
{
    removals().start(std::move(paths));
}

void WaitForBackgroundRemovals()
{
    removals().waitAll();
}
