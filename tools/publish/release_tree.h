#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One regular file of an installation tree.
struct TreeFile
{
    QString relativePath; // '/'-separated, from the tree's root
    QString absolutePath;
    qint64 size = 0;
    quint32 permissions = 0644; // Unix permission bits
    QDateTime modified;
};

struct TreeListing
{
    std::vector<TreeFile> files; // sorted by relative path
    QStringList problems;        // names the archive format cannot carry, unreadable entries

    bool ok() const { return problems.isEmpty(); }
};

// Lists every file below `root`. Links to files count as the file they point to; a link to a
// folder, a dangling link, or a name that is not valid UTF-8 or holds a backslash or a control
// character is a problem, as a patch could not bring it to every player alike. Paths for which
// `skip` answers true are left out.
TreeListing ListTree(const QString& root, bool (*skip)(const QString& relativePath) = nullptr);

// Why a relative path cannot be an archive entry name, or empty when it can.
QString ArchiveNameProblem(const QString& relativePath);

// What differs between two listings of the same installation at two versions.
struct TreeDifference
{
    std::vector<TreeFile> addedOrChanged; // from the newer tree, sorted
    QStringList removed;                  // only in the older tree
    int unchanged = 0;
};

// Files count as changed when their bytes or their permission bits differ; times do not matter,
// as two builds of the same files carry different times. Fails (empty optional) when a file
// cannot be read, with the reason in `error`.
std::optional<TreeDifference> CompareTrees(const TreeListing& older, const TreeListing& newer,
                                           QString* error);
