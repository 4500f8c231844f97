#pragma once

#include "support/installed_program.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <QThread>

// Looking at and handling the X desktop as a player would, for tests of whole programs.
namespace desktop {

// Paints the root window in one colour, so that see-through parts of windows show it.
inline void setRootColour(const QColor& colour)
{
    runTool(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), colour.name()});
}

// Position and size of a window on the screen; invalid when it cannot be read.
inline QRect windowGeometry(const QString& id)
{
    const QString out = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                            QStringLiteral("--shell"), id});
    int x = 0, y = 0, w = -1, h = -1;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("X=")))
            x = value.toInt();
        else if (line.startsWith(QLatin1String("Y=")))
            y = value.toInt();
        else if (line.startsWith(QLatin1String("WIDTH=")))
            w = value.toInt();
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            h = value.toInt();
    }
    return w < 0 ? QRect() : QRect(x, y, w, h);
}

// Waits up to `ms` for a visible window of the X class `windowClass` with the given size;
// its id, or empty.
inline QString waitForWindow(const QString& windowClass, const QSize& size, int ms = 20000)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        const QString ids = runTool(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--class"), windowClass},
                                    5000);
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (windowGeometry(id).size() == size)
                return id;
        QThread::msleep(100);
    }
    return QString();
}

// Waits up to `ms` until `check` holds; whether it did.
template <typename Check> bool waitUntil(Check check, int ms = 20000)
{
    const QDeadlineTimer deadline(ms);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The whole screen as it is shown now.
inline QImage screenshot()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("root.png"));
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

inline void xdotool(const QStringList& arguments)
{
    runTool(QStringLiteral("xdotool"), arguments);
}

} // namespace desktop
