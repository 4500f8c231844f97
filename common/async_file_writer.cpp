#include "async_file_writer.h"

#include <algorithm>
#include <cstring>

namespace {
// Writes of 256 KiB kept the page cache fast in our measurements, where 512 KiB and larger
// writes were often several times slower per byte. 24 blocks (6 MiB) absorb the writer being
// held up for a few milliseconds without the receiver stopping.
constexpr size_t kBlockSize = 256 << 10;
constexpr int kBlockCount = 24;
} // namespace

AsyncFileWriter::AsyncFileWriter() = default;

AsyncFileWriter::~AsyncFileWriter()
{
    finish();
}

bool AsyncFileWriter::open(const QString& path, Mode mode)
{
    m_file.setFileName(path);
    const QIODevice::OpenMode how = mode == Mode::Append ? QIODevice::Append : QIODevice::Truncate;
    if (!m_file.open(QIODevice::WriteOnly | how | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    for (int i = 0; i < kBlockCount; ++i)
        m_free.emplace_back().reserve(kBlockSize);
    m_current = std::move(m_free.back());
    m_free.pop_back();
    m_thread = std::thread(&AsyncFileWriter::run, this);
    return true;
}

bool AsyncFileWriter::append(const char* data, size_t size)
{
    while (size > 0) {
        const size_t room = kBlockSize - m_current.size();
        const size_t take = std::min(room, size);
        m_current.insert(m_current.end(), data, data + take);
        data += take;
        size -= take;
        if (m_current.size() == kBlockSize)
            handOver();
    }
    std::lock_guard lock(m_mutex);
    return !m_failed;
}

void AsyncFileWriter::handOver()
{
    std::unique_lock lock(m_mutex);
    m_full.push_back(std::move(m_current));
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    m_current = std::move(m_free.back());
    m_free.pop_back();
    m_current.clear();
}

bool AsyncFileWriter::writeAll(const Block& block)
{
    // A disk that fills up mid-block takes part of it without an error; writing the rest then
    // fails with the reason, which is what errorString() should tell.
    const auto size = static_cast<qint64>(block.size());
    qint64 done = 0;
    while (done < size) {
        const qint64 n = m_file.write(block.data() + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void AsyncFileWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_full.empty() || m_closing; });
        if (m_full.empty())
            return;
        Block block = std::move(m_full.front());
        m_full.pop_front();
        const bool skip = m_failed;
        lock.unlock();
        const bool ok = skip || writeAll(block);
        lock.lock();
        if (!ok && !m_failed) {
            m_failed = true;
            m_error = m_file.errorString();
        }
        block.clear();
        m_free.push_back(std::move(block));
        m_changed.notify_all();
    }
}

bool AsyncFileWriter::finish()
{
    if (!m_thread.joinable())
        return !m_failed;
    {
        std::lock_guard lock(m_mutex);
        if (!m_current.empty())
            m_full.push_back(std::move(m_current));
        m_closing = true;
        m_changed.notify_all();
    }
    m_thread.join();
    m_file.close();
    std::lock_guard lock(m_mutex);
    // Some file systems report a failed write only when the file is closed.
    if (!m_failed && m_file.error() != QFileDevice::NoError) {
        m_failed = true;
        m_error = m_file.errorString();
    }
    return !m_failed;
}

QString AsyncFileWriter::errorString() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}
