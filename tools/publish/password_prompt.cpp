/*
 * Reads a password from standard input, turning terminal echo off while a line is read at a
 * terminal and asking twice when confirmation is wanted. The read buffer is zeroed after copying,
 * and on confirmation the second copy is zeroed, or the first one on a mismatch.
 */
#include "password_prompt.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

std::optional<QByteArray> readLine(bool echoOff)
{
    termios saved{};
    // Echo is changed only when asked and stdin is a terminal; otherwise tcgetattr fails and the
    // line is read as typed.
    const bool terminal = echoOff && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!got)
        return std::nullopt;
    // Drops a carriage return from a line that ended in CRLF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QByteArray password(line.data(), static_cast<qsizetype>(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

} // namespace

std::optional<QByteArray> ReadPassword(const QString& prompt, bool confirm)
{
    const bool terminal = ::isatty(STDIN_FILENO);
    // Without a terminal there is no prompt and no confirmation: the first line is the password.
    if (!terminal)
        return readLine(false);
    std::fprintf(stderr, "%s: ", prompt.toLocal8Bit().constData());
    std::optional<QByteArray> first = readLine(true);
    if (!first || !confirm)
        return first;
    std::fputs("The same again: ", stderr);
    std::optional<QByteArray> second = readLine(true);
    if (!second || *second != *first) {
        std::fputs("The two passwords differ.\n", stderr);
        first->fill('\0');
        return std::nullopt;
    }
    second->fill('\0');
    return first;
}
