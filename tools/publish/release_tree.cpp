/*
 * Lists the regular files of a folder tree for publishing and compares two such listings. ListTree
 * walks the raw file system names and refuses any name that cannot go into an archive, as well as
 * links to folders, dangling links and special files. It records each file's relative path, size,
 * permission bits and modification time, sorted by path. CompareTrees matches files by relative
 * path and hashes contents only when size and permissions agree. Paths found only in the older
 * listing are reported as removed.
 */
#include "release_tree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

namespace {

constexpr quint32 kPermissionBits = 07777;

// Builds a Unix mode from Qt's permission flags, e.g. read and write for the owner plus read for
// group and others gives 0644.
quint32 unixPermissions(const QFileInfo& info)
{
    const QFile::Permissions p = info.permissions();
    quint32 mode = 0;
    if (p & QFile::ReadOwner)
        mode |= 0400;
    if (p & QFile::WriteOwner)
        mode |= 0200;
    if (p & QFile::ExeOwner)
        mode |= 0100;
    if (p & QFile::ReadGroup)
        mode |= 040;
    if (p & QFile::WriteGroup)
        mode |= 020;
    if (p & QFile::ExeGroup)
        mode |= 010;
    if (p & QFile::ReadOther)
        mode |= 04;
    if (p & QFile::WriteOther)
        mode |= 02;
    if (p & QFile::ExeOther)
        mode |= 01;
    return mode & kPermissionBits;
}

// Hashes the file as a stream with SHA-256; an open or read failure sets `error` and gives
// nullopt.
std::optional<QByteArray> contentDigest(const QString& path, QString* error)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return hash.result();
}

} // namespace

// Empty when the path can be stored as an archive entry name, otherwise the first reason it
// cannot.
QString ArchiveNameProblem(const QString& relativePath)
{
    if (relativePath.contains(QChar::ReplacementCharacter))
        return QStringLiteral("the name is not valid UTF-8");
    if (relativePath.contains(QLatin1Char('\\')))
        return QStringLiteral("the name holds a backslash, a folder separator for Windows players");
    // Checked per UTF-16 unit: tab, newline and DEL all count as control characters.
    for (const QChar c : relativePath) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("the name holds a control character");
    }
    // The limit is counted in UTF-8 bytes, not characters, so 30000 three-byte characters (90000
    // bytes) are refused.
    if (relativePath.toUtf8().size() > 0xFFFF)
        return QStringLiteral("the name is longer than 65535 bytes");
    return {};
}

TreeListing ListTree(const QString& root, bool (*skip)(const QString&))
{
    namespace fs = std::filesystem;
    TreeListing listing;
    const QString absoluteRoot = QFileInfo(root).absoluteFilePath();
    if (!QFileInfo(root).isDir()) {
        listing.problems << QStringLiteral("%1 is not a folder").arg(root);
        return listing;
    }
    // The file system's own names, byte for byte: Qt's listing leaves out names it cannot
    // decode, and a file missing silently from a release is worse than a clear refusal.
    const fs::path base = fs::path(QFile::encodeName(absoluteRoot).toStdString());
    std::error_code error;
    // An iteration error ends the loop, and the check after it reports the error.
    fs::recursive_directory_iterator it(base, fs::directory_options::none, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path relativePath = it->path().lexically_relative(base);
        const QByteArray rawName = QByteArray::fromStdString(relativePath.generic_string());
        const QString relative = QString::fromUtf8(rawName);
        // Disabling recursion on a skipped folder keeps its whole contents out of the listing, not
        // just the folder entry.
        if (skip && skip(relative)) {
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        QString nameProblem = ArchiveNameProblem(relative);
        // The byte comparison catches any name that does not survive decoding and re-encoding,
        // even without a replacement character.
        if (nameProblem.isEmpty() && relative.toUtf8() != rawName)
            nameProblem = QStringLiteral("the name is not valid UTF-8");
        if (!nameProblem.isEmpty()) {
            listing.problems << QStringLiteral("%1: %2").arg(relative, nameProblem);
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        const QFileInfo info(absoluteRoot + QLatin1Char('/') + relative);
        // QFileInfo follows links, so a link to a file passes on and is listed as that file, while
        // a link to a folder is refused.
        if (info.isSymLink() && info.isDir()) {
            listing.problems << QStringLiteral("%1: a link to a folder cannot be published; "
                                               "put the folder itself in the tree")
                                    .arg(relative);
            continue;
        }
        if (info.isSymLink() && !info.exists()) {
            listing.problems << QStringLiteral("%1: a link to nothing").arg(relative);
            continue;
        }
        // Folders are never entries themselves, so an empty folder leaves no trace in the listing.
        if (info.isDir())
            continue;
        if (!info.isFile()) {
            listing.problems << QStringLiteral("%1: not a regular file").arg(relative);
            continue;
        }
        listing.files.push_back(
            {relative, info.filePath(), info.size(), unixPermissions(info), info.lastModified()});
    }
    // Files found before the error stay in the listing, next to this problem.
    if (error)
        listing.problems << QStringLiteral("cannot list %1: %2")
                                .arg(absoluteRoot, QString::fromStdString(error.message()));
    // Sorted by relative path, compared as UTF-16 units and so case-sensitive, so the listing's
    // order does not depend on how the directory was walked.
    std::sort(listing.files.begin(), listing.files.end(),
              [](const TreeFile& a, const TreeFile& b) { return a.relativePath < b.relativePath; });
    return listing;
}

std::optional<TreeDifference> CompareTrees(const TreeListing& older, const TreeListing& newer,
                                           QString* error)
{
    // Pointers into older.files: valid only while that listing is alive and unchanged.
    std::map<QString, const TreeFile*> before;
    for (const TreeFile& file : older.files)
        before.emplace(file.relativePath, &file);

    TreeDifference difference;
    for (const TreeFile& file : newer.files) {
        const auto found = before.find(file.relativePath);
        if (found == before.end()) {
            difference.addedOrChanged.push_back(file);
            continue;
        }
        const TreeFile& old = *found->second;
        // Whatever stays in the map after the loop existed only in the older tree.
        before.erase(found);
        // Files are read only when size and permissions agree; a permission change alone already
        // counts as a change. Modification times are never compared.
        bool same = old.size == file.size && old.permissions == file.permissions;
        if (same) {
            const auto oldDigest = contentDigest(old.absolutePath, error);
            const auto newDigest = contentDigest(file.absolutePath, error);
            // One unreadable file ends the whole comparison; `error` holds the message of the last
            // read that failed.
            if (!oldDigest || !newDigest)
                return std::nullopt;
            same = *oldDigest == *newDigest;
        }
        if (same)
            ++difference.unchanged;
        else
            difference.addedOrChanged.push_back(file);
    }
    // Removed paths come out in the map's key order.
    for (const auto& [path, file] : before)
        difference.removed << path;
    return difference;
}
