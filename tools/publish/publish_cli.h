#pragma once

#include <QStringList>
#include <QTextStream>

// Exit codes of marovia-publish.
enum PublishExit {
    kExitOk = 0,
    kExitFailed = 1, // the command ran and could not do its job
    kExitUsage = 2,  // the command line was wrong
};

// Runs one command line (without the program's name); messages go to `out` and `err`.
// `serve` runs the event loop of the QCoreApplication that must exist.
int RunPublishCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);
