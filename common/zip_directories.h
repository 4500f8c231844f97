#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Creates the base directory and the levels below it, top-down, remembering what is known to
// be a directory so that thousands of entries in one folder cost one check.
class ZipDirectoryMaker
{
public:
    // `base` ends with '/'.
    explicit ZipDirectoryMaker(const QString& base) : m_base(base) {}

    // Makes the base directory (one level) and `levels` below it. False when one of them is
    // not a directory afterwards, for instance because a file is in the way.
    bool make(const QStringList& levels);
    // Makes the levels above the last one, for a file whose name is the last.
    bool makeParents(const QStringList& levels);

    const QString& base() const { return m_base; }

private:
    bool makeLevel(const QString& path);

    QString m_base;
    QSet<QString> m_known;
};
