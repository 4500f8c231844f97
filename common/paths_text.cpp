/*
 * Converts between Qt text and code page 936 bytes with iconv, and adds helpers for paths, query
 * text and the machine's word size. Converter owns one iconv descriptor for the length of a call.
 * AnsiToUtf8 walks the bytes itself, handing each two-byte character to pairToUnit and writing the
 * result with appendUtf8. ToAnsi lets iconv run over the whole UTF-16 text and puts '?' where it
 * stops. UrlEncode chains both conversions, so the text is narrowed to the code page before it is
 * encoded.
 */
#include "paths_text.h"

#include "platform/program_location.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <iconv.h>

#ifdef Q_OS_UNIX
#include <sys/utsname.h>
#endif

namespace {

constexpr char kAnsiCodePage[] = "CP936";

// One iconv conversion descriptor, closed when it goes out of scope.
class Converter
{
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure with (iconv_t)-1, not with a null handle.
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Writes one UTF-16 unit as one to three UTF-8 bytes; 0x4E2D, for instance, gives E4 B8 AD.
void appendUtf8(QByteArray& out, char16_t unit)
{
    if (unit < 0x80) {
        out.append(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.append(static_cast<char>(0xC0 | (unit >> 6)));
        out.append(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out.append(static_cast<char>(0xE0 | (unit >> 12)));
        out.append(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

// Converts one double-byte pair to one UTF-16 code unit; '?' when the pair is no character.
char16_t pairToUnit(const Converter& toUtf16, char lead, char trail)
{
    std::array<char, 2> in{lead, trail};
    std::array<char16_t, 2> out{};
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = reinterpret_cast<char*>(out.data());
    size_t outLeft = sizeof(out);
    // Resets the shift state, so that an earlier failed pair cannot affect this one.
    iconv(toUtf16.handle(), nullptr, nullptr, nullptr, nullptr);
    const size_t rc = iconv(toUtf16.handle(), &inPtr, &inLeft, &outPtr, &outLeft);
    // A pair that iconv rejected but still partly converted keeps its output; only a pair that
    // produced nothing becomes '?'.
    const bool produced = outLeft < sizeof(out);
    if (rc == static_cast<size_t>(-1) && !produced)
        return u'?';
    return out[0];
}

} // namespace

QString GetAppDirectory()
{
    return platform::RunningProgram().directory();
}

QByteArray ToNarrowPath(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray AnsiToUtf8(const char* bytes, qsizetype count)
{
    QByteArray out;
    out.reserve(count);
    Converter toUtf16("UTF-16LE", kAnsiCodePage);
    for (qsizetype i = 0; i < count;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            // Zero bytes are skipped rather than ending the text, so the bytes 41 00 42 give "AB".
            if (b != 0)
                out.append(static_cast<char>(b));
            ++i;
            continue;
        }
        // A lead byte in the last position pairs with the terminating zero.
        const char trail = i + 1 < count ? bytes[i + 1] : '\0';
        // Without a working converter, each two-byte character still consumes both of its bytes
        // and becomes one '?'.
        appendUtf8(out, toUtf16.valid() ? pairToUnit(toUtf16, bytes[i], trail) : u'?');
        i += 2;
    }
    return out;
}

QByteArray ToAnsi(const QString& text)
{
    QByteArray out;
    Converter toAnsi(kAnsiCodePage, "UTF-16LE");
    // When iconv cannot convert to the code page, the text is returned as Latin-1 instead.
    if (!toAnsi.valid())
        return text.toLatin1();

    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.constData()));
    size_t inLeft = static_cast<size_t>(text.size()) * sizeof(QChar);
    std::array<char, 256> buffer{};
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(toAnsi.handle(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<qsizetype>(buffer.size() - outLeft));
        // E2BIG only means the 256-byte buffer is full; its bytes are already appended, so the
        // loop carries on with the rest of the input.
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // The character at `in` has no code page form (or is a lone surrogate): one '?'
        // stands for it, a surrogate pair counting as one character.
        out.append('?');
        const auto unit = *reinterpret_cast<const char16_t*>(in);
        size_t skip = sizeof(char16_t);
        if (QChar::isHighSurrogate(unit) && inLeft >= 2 * sizeof(char16_t) &&
            QChar::isLowSurrogate(*reinterpret_cast<const char16_t*>(in + sizeof(char16_t))))
            skip *= 2;
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
        // Resets the converter's state before it resumes after the skipped character.
        iconv(toAnsi.handle(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

QString FromAnsi(QByteArrayView bytes)
{
    return QString::fromUtf8(AnsiToUtf8(bytes.data(), bytes.size()));
}

QString UrlEncode(const QString& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray ansi = ToAnsi(text);
    const QByteArray utf8 = AnsiToUtf8(ansi.constData(), ansi.size());
    QString out;
    out.reserve(utf8.size() * 3);
    // For example, "a b/" becomes "a+b%2F"; a character that ToAnsi replaced arrives here as '?'
    // and leaves as %3F.
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        const bool alnum =
            (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        if (alnum) {
            out.append(QLatin1Char(c));
        } else if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
            out.append(QLatin1Char('+'));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kHex[b >> 4]));
            out.append(QLatin1Char(kHex[b & 0x0F]));
        }
    }
    return out;
}

bool IsMachine64Bit(QByteArrayView machine)
{
    // Names such as x86_64 and aarch64 contain "64"; s390x does not, so it is named on its own.
    return machine.contains("64") || machine == "s390x";
}

bool Is64BitWindows()
{
#ifdef Q_OS_UNIX
    utsname name{};
    if (uname(&name) != 0)
        return false;
    return IsMachine64Bit(QByteArrayView(name.machine));
#else
    // Elsewhere, Qt's name for the CPU architecture decides, such as x86_64 or arm64.
    return QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
#endif
}
