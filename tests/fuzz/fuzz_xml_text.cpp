// Feeds arbitrary bytes to the configuration reader, as a file, and to the code page 936
// conversions.

#include "common/paths_text.h"
#include "common/xml_text.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <tinyxml2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Path of the single temporary file, made once in LLVMFuzzerInitialize and overwritten with each
// input.
fs::path g_file;

void removeFile()
{
    std::error_code ignored;
    fs::remove(g_file, ignored);
}

// Aborting makes the fuzzer record the current input as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_xml_text: %s\n", what);
    std::abort();
}

// Reads every child element's text, at every depth, the way the programs read theirs.
void readTexts(const tinyxml2::XMLElement& parent, int depth)
{
    // Caps the recursion so that deeply nested input cannot exhaust the stack.
    if (depth > 64)
        return;
    for (const tinyxml2::XMLElement* child = parent.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        // A lookup by a child's own name must find some element of that name, even when an earlier
        // sibling shares it.
        if (!ChildElementText(parent, child->Name()))
            fail("a child element was not found by its own name");
        readTexts(*child, depth + 1);
    }
    // Also looks up "host" on every element, whether or not it has one.
    ChildElementText(parent, "host");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marovia-fuzz-xml-XXXXXX";
    // mkstemp fills in the XXXXXX and creates the file. The descriptor is closed because each
    // input reopens the file by path.
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        fail("cannot make a temporary file");
    close(fd);
    g_file = pattern;
    std::atexit(removeFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const auto count = static_cast<qsizetype>(size);
    {
        // The inner scope closes the stream, flushing the bytes, before LoadXmlFile reads the
        // file.
        std::ofstream file(g_file, std::ios::binary | std::ios::trunc);
        file.write(bytes, static_cast<std::streamsize>(size));
        if (!file)
            fail("cannot write the input");
    }
    tinyxml2::XMLDocument document;
    if (LoadXmlFile(document, QString::fromStdString(g_file.string()))) {
        // A document that loads may still have no root element.
        if (const tinyxml2::XMLElement* root = document.RootElement())
            readTexts(*root, 0);
    }

    const QByteArray utf8 = AnsiToUtf8(bytes, count);
    QStringDecoder strict(QStringDecoder::Utf8);
    const QString text = strict.decode(utf8);
    // The strict decoder flags any malformed sequence, so AnsiToUtf8 must give valid UTF-8 for
    // every input.
    if (strict.hasError())
        fail("AnsiToUtf8 made malformed UTF-8");
    FromAnsi(QByteArrayView(bytes, count));
    ToAnsi(text);
    for (const QString& encoded : {UrlEncode(text), UrlEncode(QString::fromUtf8(bytes, count))}) {
        // QChar::isDigit also accepts non-ASCII digits, hence the separate check that each
        // character is at most 0x7F.
        for (const QChar c : encoded) {
            if (!(c.isDigit() || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                  c == u'+' || c == u'%') ||
                c.unicode() > 0x7F)
                fail("UrlEncode left a character unencoded");
        }
    }
    // This result, like those of FromAnsi and ToAnsi, is unused; only crashes and sanitizer
    // reports count.
    IsMachine64Bit(QByteArrayView(bytes, count));
    return 0;
}
