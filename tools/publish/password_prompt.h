#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a password for a secret key: from the terminal without echo when the standard input
// is one, otherwise the first line of the standard input (as minisign reads it, for scripts).
// `confirm` asks a second time on a terminal and refuses a mismatch. Nothing when no password
// could be read.
std::optional<QByteArray> ReadPassword(const QString& prompt, bool confirm);
