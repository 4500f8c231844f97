/*
 * Starts the publishing tool: passes the arguments after the program name, with stdout and stderr
 * streams, to RunPublishCommand and returns its exit code.
 */
#include "publish_cli.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marovia-publish"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return RunPublishCommand(arguments, out, err);
}
