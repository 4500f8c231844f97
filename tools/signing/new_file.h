#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

struct NewFileResult
{
    bool ok = false;
    bool exists = false; // the path was taken; it was left as it was
    QString detail;
};

// Writes `data` to `path`, which must not exist yet, with permissions `mode`. The file is
// written and flushed under a temporary name in the same folder and then linked to its name,
// so that it appears complete or not at all and an existing file is never replaced, even one
// made in the meantime.
NewFileResult WriteNewFile(const QString& path, const QByteArray& data, mode_t mode);
