/*
 * Serves files below `m_root` through an httplib server that listens on its own thread, routing
 * every request to `handle`. `handle` records the request, reads the path's fault and validators
 * under `m_mutex`, and then answers with a status, a redirect, a 404, a byte range, or a body
 * whose delivery the fault shapes. The setters and getters take the same mutex because `handle`
 * runs on the server's threads. The constructor returns only once the server is running. The
 * destructor raises `m_stopping` before stopping, so a stalled response ends early.
 */
#include "test_http_server.h"

#include <QFile>

#include <chrono>
#include <httplib.h>

namespace {

// Sets `*found` to whether the file opened, which tells a missing file apart from an empty one,
// since both return an empty string.
std::string readAll(const QString& path, bool* found)
{
    QFile file(path);
    *found = file.open(QIODevice::ReadOnly);
    if (!*found)
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

TestHttpServer::TestHttpServer(QString root)
    : m_root(std::move(root)), m_server(std::make_unique<httplib::Server>())
{
    // The pattern matches every path. HEAD requests arrive here too, and `handle` tells them apart
    // by method.
    m_server->Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        handle(&req, &res);
    });
    // Binds to a free loopback port chosen by the system and keeps its number for `baseUrl` and
    // `port`.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // Listens on its own thread so the constructor can return.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits until the server is running, so a request made right after construction finds it
    // listening.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer()
{
    // Set before stopping so a Stall provider sleeping on a connection stops waiting, and the join
    // does not wait out `stallMs`.
    m_stopping = true;
    m_server->stop();
    m_thread.join();
}

QString TestHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

void TestHttpServer::setFault(const std::string& path, Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults[path] = std::move(fault);
}

void TestHttpServer::setValidators(const std::string& path, Validators validators)
{
    std::lock_guard lock(m_mutex);
    m_validators[path] = std::move(validators);
}

// Returns a copy under the lock, since `handle` appends on the server's threads.
std::vector<TestHttpServer::Request> TestHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<TestHttpServer::Request> TestHttpServer::probes() const
{
    std::lock_guard lock(m_mutex);
    return m_probes;
}

// Filters one snapshot from `requests()`, so it lists only GET requests and takes the lock once.
std::vector<TestHttpServer::Request> TestHttpServer::requestsFor(const std::string& path) const
{
    std::vector<Request> matching;
    for (const Request& r : requests())
        if (r.path == path)
            matching.push_back(r);
    return matching;
}

// Takes untyped pointers so the header needs only the forward-declared httplib::Server.
void TestHttpServer::handle(const void* request, void* response)
{
    const auto& req = *static_cast<const httplib::Request*>(request);
    auto& res = *static_cast<httplib::Response*>(response);

    Fault fault;
    Validators validators;
    const bool head = req.method == "HEAD";
    {
        std::lock_guard lock(m_mutex);
        const size_t q = req.target.find('?');
        (head ? m_probes : m_requests)
            .push_back({req.path, q == std::string::npos ? "" : req.target.substr(q + 1),
                        req.get_header_value("User-Agent"), req.target,
                        req.get_header_value("Range"), req.get_header_value("If-Range"),
                        req.method});
        // `times` 0 means the fault is used up; a negative count never drops. With `times` 2, the
        // first two GETs meet the fault and the third gets the file.
        if (auto it = m_faults.find(req.path); it != m_faults.end() && it->second.times != 0) {
            fault = it->second;
            if (it->second.times > 0 && !head)
                --it->second.times;
            // A HEAD keeps only Status and Redirect, since the other behaviours shape a body.
            // Otherwise it is served as plain.
            if (head && fault.behaviour != Behaviour::Status &&
                fault.behaviour != Behaviour::Redirect)
                fault = Fault{};
        }
        if (auto it = m_validators.find(req.path); it != m_validators.end())
            validators = it->second;
    }
    // Ranges are answered here, by the rules above; the library would otherwise answer any
    // Range on its own. The request object is the server's own, not a constant.
    const_cast<httplib::Request&>(req).ranges.clear();

    // Status and Redirect answer before any file is read, so they work for paths with no file
    // behind them.
    switch (fault.behaviour) {
    case Behaviour::Status:
        res.status = fault.status;
        res.set_content("<html><body>error " + std::to_string(fault.status) + "</body></html>",
                        "text/html");
        return;
    case Behaviour::Redirect:
        res.set_redirect(fault.location, fault.status ? fault.status : 302);
        return;
    default:
        break;
    }

    bool found = false;
    // Held in a shared_ptr because the content providers below run after `handle` returns and must
    // keep the body alive.
    auto body =
        std::make_shared<std::string>(readAll(m_root + QString::fromStdString(req.path), &found));
    if (!found) {
        res.status = 404;
        res.set_content("<html><body>not found</body></html>", "text/html");
        return;
    }

    // Only a file with a validator takes part in ranges.
    const bool hasValidator = !validators.etag.empty() || !validators.lastModified.empty();
    if (!validators.etag.empty())
        res.set_header("ETag", validators.etag);
    if (!validators.lastModified.empty())
        res.set_header("Last-Modified", validators.lastModified);
    if (hasValidator)
        res.set_header("Accept-Ranges", "bytes");
    const std::string range = req.get_header_value("Range");
    const std::string ifRange = req.get_header_value("If-Range");
    // An empty If-Range counts as the same version; otherwise it must equal either the ETag or the
    // Last-Modified text.
    const bool sameVersion =
        ifRange.empty() || ifRange == validators.etag || ifRange == validators.lastModified;
    const size_t dash = range.find('-');
    if (hasValidator && sameVersion && fault.behaviour != Behaviour::IgnoreRange &&
        range.rfind("bytes=", 0) == 0 && dash != std::string::npos) {
        const size_t size = body->size();
        const size_t first = std::stoull(range.substr(6, dash - 6));
        const size_t last = dash + 1 == range.size()
                                ? size - 1
                                : std::min<size_t>(std::stoull(range.substr(dash + 1)), size - 1);
        if (first >= size || last < first) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            res.set_content("<html><body>range not satisfiable</body></html>", "text/html");
            return;
        }
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                            std::to_string(last) + "/" + std::to_string(size));
        body = std::make_shared<std::string>(body->substr(first, last - first + 1));
    }

    // Pages are shown, everything else is a download.
    const bool page =
        req.path.size() >= 5 && req.path.compare(req.path.size() - 5, 5, ".html") == 0;
    const std::string type = page ? "text/html; charset=utf-8" : "application/octet-stream";
    // NoLength goes on even for an empty body: the chunked provider's first call sees offset 0,
    // which is not below size 0, and finishes at once.
    if (body->empty() && fault.behaviour != Behaviour::NoLength) {
        res.set_content("", type); // a provider of length 0 would never finish the response
        return;
    }
    switch (fault.behaviour) {
    case Behaviour::NoLength:
        // Sends everything from `offset` on, then ends the chunked stream on the next call.
        res.set_chunked_content_provider(type, [body](size_t offset, httplib::DataSink& sink) {
            if (offset < body->size())
                sink.write(body->data() + offset, body->size() - offset);
            else
                sink.done();
            return true;
        });
        return;
    // With 10 bytes, the first call writes bytes 0-4. The next call, at offset 5, returns false
    // while the client still expects 10. An 11-byte file also halves to 5.
    case Behaviour::CutHalfway:
        res.set_content_provider(body->size(), type,
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     const size_t half = body->size() / 2;
                                     if (offset >= half)
                                         return false; // drops the connection
                                     sink.write(body->data() + offset, half - offset);
                                     return true;
                                 });
        return;
    // Sends the first half like CutHalfway, then waits in 20 ms steps until `stallMs` passes or
    // the server is stopping, and then drops the connection.
    case Behaviour::Stall: {
        const int stallMs = fault.stallMs;
        res.set_content_provider(
            body->size(), type,
            [this, body, stallMs](size_t offset, size_t, httplib::DataSink& sink) {
                const size_t half = body->size() / 2;
                if (offset < half) {
                    sink.write(body->data() + offset, half - offset);
                    return true;
                }
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(stallMs);
                while (!m_stopping && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return false;
            });
        return;
    }
    // Serve and IgnoreRange send the body, whole or cut to the range, in whatever pieces the
    // library asks for.
    default:
        res.set_content_provider(body->size(), type,
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     sink.write(body->data() + offset, length);
                                     return true;
                                 });
        return;
    }
}
