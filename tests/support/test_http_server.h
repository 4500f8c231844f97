#pragma once

#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// A real HTTP server on 127.0.0.1 (a free port) that serves the files of a folder and can be
// told to misbehave for a given path.
class TestHttpServer
{
public:
    struct Request
    {
        std::string path;
        std::string query; // the raw text after '?', empty without one
        std::string userAgent;
        std::string target;  // the request line's target as sent, escapes and query included
        std::string range;   // the Range header, empty without one
        std::string ifRange; // the If-Range header, empty without one
        std::string method;  // "GET" or "HEAD"
    };

    // What the server says about a file's version. A file with a validator honours
    // "Range: bytes=<first>-" and "bytes=<first>-<last>" (206 with Content-Range, or 416 past
    // its end), says "Accept-Ranges: bytes", and answers If-Range that does not match with the
    // whole file. Without a validator, Range is ignored and the whole file comes, as from a
    // server that does not do ranges. HEAD gets the headers a GET would get; its requests
    // leave the faults' counts alone, answer no Behaviour but Status and Redirect, and are
    // listed only by probes().
    struct Validators
    {
        std::string etag;         // sent as ETag when not empty, quotes included
        std::string lastModified; // sent as Last-Modified when not empty
    };

    enum class Behaviour {
        Serve,      // the file, with its length stated
        Status,     // answer `status` with a short page whose length is stated
        NoLength,   // the file, chunked, without a stated length
        CutHalfway, // state the full length, send half the file, close the connection
        Stall,      // state the length, send half the file, then send nothing for `stallMs`
        Redirect,   // answer `status` (302 by default) pointing at `location`
        // The whole file for any Range, while still saying "Accept-Ranges: bytes", as some
        // proxies do
        IgnoreRange,
    };

    struct Fault
    {
        Behaviour behaviour = Behaviour::Serve;
        int status = 0;
        std::string location;
        int stallMs = 10000;
        int times = -1; // requests that meet the fault before the file is served; -1: all

        static Fault of(Behaviour b, int times = -1) { return {b, 0, {}, 10000, times}; }
        static Fault withStatus(int code) { return {Behaviour::Status, code, {}, 10000}; }
        static Fault redirect(std::string to)
        {
            return {Behaviour::Redirect, 302, std::move(to), 0};
        }
        static Fault stall(int ms, int times = -1) { return {Behaviour::Stall, 0, {}, ms, times}; }
    };

    explicit TestHttpServer(QString root);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;
    int port() const { return m_port; }
    void setFault(const std::string& path, Fault fault);
    void setValidators(const std::string& path, Validators validators);
    // The GET requests, in the order they came.
    std::vector<Request> requests() const;
    std::vector<Request> requestsFor(const std::string& path) const;
    // The HEAD requests.
    std::vector<Request> probes() const;

private:
    void handle(const void* request, void* response);

    QString m_root;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::map<std::string, Fault> m_faults;
    std::map<std::string, Validators> m_validators;
    std::vector<Request> m_requests;
    std::vector<Request> m_probes;
};
