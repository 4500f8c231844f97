#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The directory of the running executable, ending with '/'. Asked afresh on every call.
QString GetAppDirectory();

// The path in the file system's own encoding, for libraries that take byte-string names.
QByteArray ToNarrowPath(const QString& path);

// Converts code page 936 bytes to UTF-8: a byte below 0x80 is one character (a zero byte is
// dropped), a byte of 0x80 or above starts a two-byte character.
QByteArray AnsiToUtf8(const char* bytes, qsizetype count);

// Percent-encodes the text's code page 936 form (as UTF-8): letters and digits stay, the six
// ASCII white-space characters become '+', every other byte becomes %XX (upper case).
QString UrlEncode(const QString& text);

// True when the operating system is 64-bit.
bool Is64BitWindows();

// The text in code page 936, with one '?' for each character that the code page cannot hold.
QByteArray ToAnsi(const QString& text);

// Code page 936 bytes as text, decoded by the rules of AnsiToUtf8.
QString FromAnsi(QByteArrayView bytes);

// Whether a machine name as `uname -m` reports it denotes a 64-bit system.
bool IsMachine64Bit(QByteArrayView machine);
