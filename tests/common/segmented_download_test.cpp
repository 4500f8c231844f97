/*
 * Drives DownloadFile against a local test HTTP server to check segmented downloads. A file of at
 * least kPartsFrom bytes with a strong validator is probed once and then fetched as one range
 * request per connection; other files and servers are fetched by a single plain request. Faults
 * set on the server cut, stall or fail responses. The tests then check the bytes on disk, the
 * Range and If-Range headers the server saw, the progress events, and the ".part-info" side file
 * that lets a later run fetch only what is still missing. The last test checks that side file's
 * text format directly.
 */
#include "common/download_part_info.h"
#include "common/http_download.h"

#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/tmpfs_mount.h"

#include <QFileInfo>

#include <algorithm>
#include <stop_token>

#include <gtest/gtest.h>

namespace {

using Behaviour = TestHttpServer::Behaviour;
using Fault = TestHttpServer::Fault;
using Kind = DownloadResult::Kind;
using Range = DownloadPartInfo::Range;

// 1 MiB. JustLargeEnough shows that a file of exactly this size is still split, and
// SmallerThanTheThreshold shows that one byte less goes over one connection.
constexpr qint64 kPartsFrom = 1 << 20;

QByteArray patternBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return bytes;
}

// "bytes=<first>-<last>" as [first, last + 1); none for any other form.
std::optional<Range> closedRange(const std::string& header)
{
    // Only the "bytes=" form counts; rfind at position 0 tests for the prefix.
    if (header.rfind("bytes=", 0) != 0)
        return std::nullopt;
    const size_t dash = header.find('-');
    // An open-ended "bytes=N-" has nothing after the dash and also gives none. Example:
    // "bytes=0-1048575" becomes {0, 1048576}.
    if (dash == std::string::npos || dash + 1 == header.size())
        return std::nullopt;
    return Range{std::stoll(header.substr(6, dash - 6)), std::stoll(header.substr(dash + 1)) + 1};
}

qint64 bytesAskedFor(const std::vector<TestHttpServer::Request>& requests)
{
    qint64 sum = 0;
    for (const auto& r : requests)
        if (const auto range = closedRange(r.range))
            sum += range->second - range->first;
    return sum;
}

struct Display
{
    std::vector<JobProgress> events;
    std::function<void(const JobProgress&)> onEvent;

    JobProgressSink progress()
    {
        // The sink captures this, so the Display must outlive the download using it. Each event is
        // stored before the optional hook runs, so the hook already finds it in events.
        return [this](const JobProgress& event) {
            events.push_back(event);
            if (onEvent)
                onEvent(event);
        };
    }
};

class DownloadInPartsTest : public ::testing::Test
{
protected:
    TempDir served;
    TempDir local;
    // Declared after served because it serves that folder; members are built in declaration order.
    TestHttpServer server{served.path()};
    Display display;

    // By default, a strong ETag "v1" and no date.
    void serve(const QByteArray& body, TestHttpServer::Validators validators = {"\"v1\"", {}})
    {
        served.write("patch.zip", body);
        server.setValidators("/patch.zip", std::move(validators));
    }

    DownloadRequest request(int connections = 4)
    {
        DownloadRequest r;
        r.url = server.baseUrl() + "patch.zip";
        // The side file sits beside this as "patch.tmp.part-info", which is the name partInfoLeft
        // looks for.
        r.localPath = local.file("patch.tmp");
        r.resume = true;
        r.connections = connections;
        r.partsFromBytes = kPartsFrom;
        // A single 1 ms retry delay makes a retry follow almost at once; resume lets a second
        // fetch continue from a first one's side file.
        r.retryDelaysMs = {1};
        return r;
    }

    DownloadResult fetch(const DownloadRequest& r, std::stop_token stop = {})
    {
        // A default stop token can never be stopped, so only the stop test ends a run early.
        return DownloadFile(r, display.progress(), std::move(stop));
    }

    QByteArray file() const { return local.read("patch.tmp"); }
    bool partInfoLeft() const { return local.exists("patch.tmp.part-info"); }

    void expectProgressRunsTo(qint64 done, qint64 total) const
    {
        // Each event must be in the Download phase with the same total, and done must never go
        // down; the last event must reach done.
        ASSERT_FALSE(display.events.empty());
        for (size_t i = 0; i < display.events.size(); ++i) {
            EXPECT_EQ(display.events[i].phase, JobPhase::Download);
            EXPECT_EQ(display.events[i].total, total);
            if (i > 0) {
                EXPECT_GE(display.events[i].done, display.events[i - 1].done);
            }
        }
        EXPECT_EQ(display.events.back().done, done);
    }
};

struct SplitCase
{
    const char* name;
    qint64 size;
    int connections;
    TestHttpServer::Validators validators;
    // The If-Range value each part must send: the strong ETag when there is one, otherwise the
    // date. A weak ETag is not sent, as WeakETagLeavesTheDate shows.
    std::string expectedIfRange;
};

class SplitTest : public DownloadInPartsTest, public ::testing::WithParamInterface<SplitCase>
{
};

TEST_P(SplitTest, PartsCoverTheFileOnceAndGiveTheSameBytes)
{
    const SplitCase& c = GetParam();
    const QByteArray body = patternBytes(c.size);
    serve(body, c.validators);

    const DownloadResult result = fetch(request(c.connections));

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_FALSE(result.resumed);
    EXPECT_EQ(result.httpStatus, 206);
    EXPECT_TRUE(file() == body);
    EXPECT_FALSE(partInfoLeft());
    // A single probe comes before the range requests.
    EXPECT_EQ(server.probes().size(), 1u);
    const auto requests = server.requestsFor("/patch.zip");
    ASSERT_EQ(requests.size(), static_cast<size_t>(c.connections));
    std::vector<Range> ranges;
    for (const auto& r : requests) {
        const auto range = closedRange(r.range);
        ASSERT_TRUE(range) << r.range;
        ranges.push_back(*range);
        EXPECT_EQ(r.ifRange, c.expectedIfRange);
    }
    // Sorted by start, the ranges must tile [0, size) with no gap or overlap: each one starts
    // where the last ended, and the final end equals the size, as with 3 MiB + 7 in
    // UnevenSizeInThree.
    std::sort(ranges.begin(), ranges.end());
    qint64 at = 0;
    for (const auto& [first, end] : ranges) {
        EXPECT_EQ(first, at);
        at = end;
    }
    EXPECT_EQ(at, c.size);
    expectProgressRunsTo(c.size, c.size);
    // The first event reports nothing fetched yet.
    EXPECT_EQ(display.events.front().done, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SplitTest,
    ::testing::Values(SplitCase{"FourEvenParts", 4 * kPartsFrom, 4, {"\"v1\"", {}}, "\"v1\""},
                      SplitCase{
                          "UnevenSizeInThree", 3 * kPartsFrom + 7, 3, {"\"v1\"", {}}, "\"v1\""},
                      SplitCase{"JustLargeEnough", kPartsFrom, 4, {"\"v1\"", {}}, "\"v1\""},
                      SplitCase{"DateAsValidator",
                                2 * kPartsFrom + 1,
                                2,
                                {{}, "Tue, 15 Dec 2026 10:00:00 GMT"},
                                "Tue, 15 Dec 2026 10:00:00 GMT"},
                      SplitCase{"WeakETagLeavesTheDate",
                                2 * kPartsFrom,
                                4,
                                {"W/\"v1\"", "Tue, 15 Dec 2026 10:00:00 GMT"},
                                "Tue, 15 Dec 2026 10:00:00 GMT"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OneConnectionCase
{
    const char* name;
    qint64 size;
    int connections;
    TestHttpServer::Validators validators;
    Behaviour behaviour;
};

class OneConnectionTest : public DownloadInPartsTest,
                          public ::testing::WithParamInterface<OneConnectionCase>
{
};

TEST_P(OneConnectionTest, FetchesTheWholeFileOverOneConnection)
{
    const OneConnectionCase& c = GetParam();
    const QByteArray body = patternBytes(c.size);
    serve(body, c.validators);
    server.setFault("/patch.zip", Fault::of(c.behaviour));

    const DownloadResult result = fetch(request(c.connections));

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_TRUE(file() == body);
    EXPECT_FALSE(partInfoLeft());
    const auto requests = server.requestsFor("/patch.zip");
    ASSERT_FALSE(requests.empty());
    // However the run began, its last request carries no Range header, and the result status is a
    // plain 200.
    EXPECT_TRUE(requests.back().range.empty()) << requests.back().range;
    expectProgressRunsTo(c.size, c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OneConnectionTest,
    ::testing::Values(
        OneConnectionCase{"NoRangesWithoutValidator", 3 * kPartsFrom, 4, {}, Behaviour::Serve},
        OneConnectionCase{"OnlyAWeakETag", 3 * kPartsFrom, 4, {"W/\"v1\"", {}}, Behaviour::Serve},
        OneConnectionCase{
            "SmallerThanTheThreshold", kPartsFrom - 1, 4, {"\"v1\"", {}}, Behaviour::Serve},
        OneConnectionCase{
            "OneConnectionAsked", 3 * kPartsFrom, 1, {"\"v1\"", {}}, Behaviour::Serve},
        OneConnectionCase{
            "RangesPromisedButIgnored", 3 * kPartsFrom, 4, {"\"v1\"", {}}, Behaviour::IgnoreRange}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadInPartsTest, APartCutHalfWayIsRetriedFromWhereItStopped)
{
    const QByteArray body = patternBytes(4 * kPartsFrom + 3);
    serve(body);
    // With a count of 1, only one response is cut; the five requests checked below are four parts
    // and one retry.
    server.setFault("/patch.zip", Fault::of(Behaviour::CutHalfway, 1));

    const DownloadResult result = fetch(request());

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(file() == body);
    const auto requests = server.requestsFor("/patch.zip");
    ASSERT_EQ(requests.size(), 5u);
    // The retry asks only for the second half of the part that was cut.
    const auto cut = closedRange(requests.front().range);
    const auto retry = closedRange(requests.back().range);
    ASSERT_TRUE(cut && retry);
    EXPECT_EQ(retry->second, cut->second);
    EXPECT_GT(retry->first, cut->first);
    EXPECT_EQ(requests.back().ifRange, "\"v1\"");
    // The bytes asked for add up to the file once plus the retry's range, so nothing that arrived
    // before the cut was asked for again.
    EXPECT_EQ(bytesAskedFor(requests), body.size() + (retry->second - retry->first));
    expectProgressRunsTo(body.size(), body.size());
}

TEST_F(DownloadInPartsTest, PartsThatKeepBreakingAreANetworkErrorAndTheNextRunFetchesTheRest)
{
    const QByteArray body = patternBytes(4 * kPartsFrom);
    serve(body);
    // Without a count, every response is cut, so the retries run out and the run ends as a network
    // error.
    server.setFault("/patch.zip", Fault::of(Behaviour::CutHalfway));

    const DownloadResult first = fetch(request());

    EXPECT_EQ(first.kind, Kind::Network) << first.error.toStdString();
    ASSERT_TRUE(partInfoLeft());
    const std::optional<DownloadPartInfo> info = ReadPartInfo(local.file("patch.tmp"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->inParts);
    ASSERT_FALSE(info->missing.empty());
    // Every byte outside the missing ranges is already the server's.
    const QByteArray partial = file();
    // The local file already has its full size. The comparison below walks the missing ranges in
    // ascending order, which the side-file rules require.
    ASSERT_EQ(partial.size(), body.size());
    qint64 at = 0;
    qint64 missingBytes = 0;
    for (const auto& [first, end] : info->missing) {
        EXPECT_TRUE(partial.mid(at, first - at) == body.mid(at, first - at));
        missingBytes += end - first;
        at = end;
    }
    EXPECT_TRUE(partial.mid(at) == body.mid(at));
    // Some bytes must have arrived, or there would be nothing to resume.
    EXPECT_LT(missingBytes, body.size());

    server.setFault("/patch.zip", Fault{});
    // Requests from the first run are skipped, so only the resumed run's ranges are counted.
    const size_t before = server.requests().size();
    const DownloadResult second = fetch(request());

    ASSERT_TRUE(second.ok()) << second.error.toStdString();
    EXPECT_TRUE(second.resumed);
    EXPECT_TRUE(file() == body);
    EXPECT_FALSE(partInfoLeft());
    const auto all = server.requests();
    const std::vector<TestHttpServer::Request> resumed(all.begin() + static_cast<long>(before),
                                                       all.end());
    // The second run asks for exactly the missing bytes, each under the same ETag.
    EXPECT_EQ(bytesAskedFor(resumed), missingBytes);
    for (const auto& r : resumed)
        EXPECT_EQ(r.ifRange, "\"v1\"");
}

TEST_F(DownloadInPartsTest, AStopKeepsWhatCameAndTheNextRunContinuesIt)
{
    const QByteArray body = patternBytes(4 * kPartsFrom);
    serve(body);
    // Each part sends its first half, then nothing: the stop must end quiet connections.
    server.setFault("/patch.zip", Fault::stall(3000));
    std::stop_source stop;
    display.onEvent = [&](const JobProgress& event) {
        // Stop once about half has arrived; the stalled connections send nothing more, so the run
        // can end only through the stop token.
        if (event.done >= event.total / 2 - 4)
            stop.request_stop();
    };

    const DownloadResult first = fetch(request(), stop.get_token());

    EXPECT_EQ(first.kind, Kind::Stopped) << first.error.toStdString();
    EXPECT_TRUE(partInfoLeft());
    // The hook and the old events are cleared, so the second run's progress is judged alone.
    display.onEvent = nullptr;
    display.events.clear();
    server.setFault("/patch.zip", Fault{});

    const DownloadResult second = fetch(request());

    ASSERT_TRUE(second.ok()) << second.error.toStdString();
    EXPECT_TRUE(second.resumed);
    EXPECT_TRUE(file() == body);
    // Progress resumes from the bytes the stopped run kept, not from zero.
    EXPECT_GE(display.events.front().done, body.size() / 2 - 4);
    expectProgressRunsTo(body.size(), body.size());
}

TEST_F(DownloadInPartsTest, AFileChangedSinceTheBreakStartsOver)
{
    serve(patternBytes(4 * kPartsFrom));
    server.setFault("/patch.zip", Fault::of(Behaviour::CutHalfway));
    EXPECT_EQ(fetch(request()).kind, Kind::Network);
    ASSERT_TRUE(partInfoLeft());

    // A different size and different content under the new ETag "v2": base64 text of the pattern,
    // cut to 3 MiB + 11 bytes.
    const QByteArray newer = patternBytes(3 * kPartsFrom + 11).toBase64().left(3 * kPartsFrom + 11);
    serve(newer, {"\"v2\"", {}});
    server.setFault("/patch.zip", Fault{});
    const size_t before = server.requests().size();
    const DownloadResult result = fetch(request());

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_FALSE(result.resumed);
    EXPECT_TRUE(file() == newer);
    const auto all = server.requests();
    const std::vector<TestHttpServer::Request> fresh(all.begin() + static_cast<long>(before),
                                                     all.end());
    // The whole new file is asked for, so nothing of the old partial file is reused.
    EXPECT_EQ(bytesAskedFor(fresh), newer.size());
}

TEST_F(DownloadInPartsTest, APartialFileOfOneConnectionIsContinuedInParts)
{
    const QByteArray body = patternBytes(4 * kPartsFrom + 1);
    serve(body);
    const qint64 kept = kPartsFrom + 123;
    local.write("patch.tmp", body.left(kept));
    // A side file with inParts false and no missing ranges stands for a prefix written over one
    // connection; the rest of the file is still to be fetched.
    ASSERT_TRUE(WritePartInfo(local.file("patch.tmp"), {"\"v1\"", body.size(), false, {}}));

    const DownloadResult result = fetch(request());

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(result.resumed);
    EXPECT_TRUE(file() == body);
    const auto requests = server.requestsFor("/patch.zip");
    // The remaining 3 MiB - 122 bytes (4 MiB + 1 minus 1 MiB + 123) are split over four requests
    // that together ask for exactly that many bytes.
    EXPECT_EQ(requests.size(), 4u);
    EXPECT_EQ(bytesAskedFor(requests), body.size() - kept);
    EXPECT_EQ(display.events.front().done, kept);
}

TEST_F(DownloadInPartsTest, AnErrorStatusForTheFileIsANetworkErrorWithItsStatus)
{
    serve(patternBytes(2 * kPartsFrom));
    server.setFault("/patch.zip", Fault::withStatus(503));

    const DownloadResult result = fetch(request());

    EXPECT_EQ(result.kind, Kind::Network);
    EXPECT_EQ(result.httpStatus, 503);
    // A failed status must leave no local file behind.
    EXPECT_FALSE(local.exists("patch.tmp"));
}

TEST_F(DownloadInPartsTest, AFileThatCannotFitIsAFileErrorBeforeAnythingIsWritten)
{
    TempDir disk;
    // A 1 MiB tmpfs for a 2 MiB file; if the mount is refused, the test is skipped.
    const TmpfsMount small(disk.path(), 1 << 20);
    if (!small.mounted())
        GTEST_SKIP() << "needs a small tmpfs: " << small.error().toStdString();
    serve(patternBytes(2 * kPartsFrom));
    DownloadRequest r = request();
    r.localPath = disk.file("patch.tmp");

    const DownloadResult result = fetch(r);

    EXPECT_EQ(result.kind, Kind::LocalFile) << result.error.toStdString();
    // No progress event, no request for the file and no file on disk: the lack of space must be
    // found before any download starts.
    EXPECT_TRUE(display.events.empty());
    EXPECT_TRUE(server.requestsFor("/patch.zip").empty());
    EXPECT_FALSE(disk.exists("patch.tmp"));
}

// The side file steers where bytes are written on resume: any damage must make it unusable
// rather than make ranges count twice or not at all.
TEST(DownloadPartInfo, DamagedRangesMakeTheSideFileUnusable)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        bool usable;
    };
    // Format: a validator line, the total size, then an optional line "parts" followed by missing
    // ranges as first-end with the end excluded. So 20-100 is valid for size 100, 90-101 runs past
    // the end and 10-10 is empty. Ranges must ascend, must not overlap and must not be negative;
    // any other tag or a non-number makes the file unusable, while "parts" alone means nothing is
    // missing.
    const Case cases[] = {
        {"Whole", "\"v1\"\n100\n", true},
        {"Parts", "\"v1\"\n100\nparts 0-10 20-100\n", true},
        {"NothingMissing", "\"v1\"\n100\nparts\n", true},
        {"Overlapping", "\"v1\"\n100\nparts 0-30 20-100\n", false},
        {"OutOfOrder", "\"v1\"\n100\nparts 50-60 0-10\n", false},
        {"PastTheEnd", "\"v1\"\n100\nparts 90-101\n", false},
        {"Empty range", "\"v1\"\n100\nparts 10-10\n", false},
        {"Negative", "\"v1\"\n100\nparts -5-10\n", false},
        {"UnknownTag", "\"v1\"\n100\nsegments 0-10\n", false},
        {"NotANumber", "\"v1\"\n100\nparts a-b\n", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        dir.write("f.part-info", c.text);
        // ReadPartInfo takes the data file's path and reads the side file beside it, "f" plus
        // ".part-info".
        EXPECT_EQ(ReadPartInfo(dir.file("f")).has_value(), c.usable) << c.name;
    }
    // By position: validator, total size, inParts and the missing ranges.
    const DownloadPartInfo written{"\"v1\"", 100, true, {{0, 10}, {20, 100}}};
    ASSERT_TRUE(WritePartInfo(dir.file("g"), written));
    const auto read = ReadPartInfo(dir.file("g"));
    ASSERT_TRUE(read);
    // A write followed by a read keeps both the ranges and the in-parts flag.
    EXPECT_EQ(read->missing, written.missing);
    EXPECT_TRUE(read->inParts);
}

} // namespace
