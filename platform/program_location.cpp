/*
 * Locates the running executable and the directory that holds it.
 */
#include "program_location.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform {

QString RunningProgram::executablePath() const
{
    // applicationFilePath needs an application object; before one exists, the /proc/self/exe link
    // is resolved instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString RunningProgram::directory() const
{
    const QString path = executablePath();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Keeps the trailing slash so relative paths can be appended directly. A path without any
    // slash gives an empty directory.
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace platform
