#pragma once

#include <QFile>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Writes a stream of bytes to a file on a thread of its own, so that receiving the next
// bytes overlaps with writing the last ones. Memory is bounded: a fixed set of blocks
// (6 MiB in all) circulates between the producer and the writer.
class AsyncFileWriter
{
public:
    AsyncFileWriter();
    ~AsyncFileWriter();
    AsyncFileWriter(const AsyncFileWriter&) = delete;
    AsyncFileWriter& operator=(const AsyncFileWriter&) = delete;

    enum class Mode {
        Truncate, // creates the file or empties it
        Append,   // keeps what the file holds and writes after it
    };

    // Opens the file for writing. False (see errorString) when it cannot be opened.
    bool open(const QString& path, Mode mode = Mode::Truncate);
    // Queues bytes for writing; false once any write has failed.
    bool append(const char* data, size_t size);
    // Writes what is queued and closes the file; false when any write failed.
    bool finish();
    QString errorString() const;

private:
    using Block = std::vector<char>;

    void run();
    bool writeAll(const Block& block);
    void handOver();

    QFile m_file;
    Block m_current;
    std::vector<Block> m_free;
    std::deque<Block> m_full;
    bool m_closing = false;
    bool m_failed = false;
    QString m_error;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};
