#pragma once

#include "tools/signing/signing_keys.h"

#include <QString>

// Signs a published archive with `key`, writing `<archive>.minisig` beside it; the trusted
// comment names the archive, so that its signature cannot stand for another. Empty on success,
// else why it failed.
QString SignPublishedArchive(const SecretKey& key, const QString& archivePath);
