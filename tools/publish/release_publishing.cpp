/*
 * Publishes a release below a server root, either as a patch between two installation trees or as
 * a whole game client archive. PublishPatch checks the requested version against the older tree's
 * init.xml, checks that any public key that file names matches the signing key, and lists and
 * compares both trees. It then packs the changed files plus a regenerated init.xml, signs or
 * unsigns the archive, and writes launcher/ver.xml last. PublishClient checks the tree's layout
 * and packs all of its files. Every failure returns at once through PublishResult::failure, so
 * later steps run only after all earlier ones succeeded.
 */
#include "release_publishing.h"

#include "common/release_key_setting.h"
#include "common/xml_text.h"
#include "release_signing.h"
#include "release_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <tinyxml2.h>

namespace {

const QString kInitXml = QStringLiteral("init.xml");

// The updater's own working files in an installation: never part of a release.
bool isUpdaterWorkingFile(const QString& relativePath)
{
    return relativePath == kInitXml || relativePath == QLatin1String("res/ver.xml") ||
           relativePath == QLatin1String("patch") ||
           relativePath.startsWith(QLatin1String("patch/")) ||
           relativePath == QLatin1String(".Stellhaven.lock") ||
           relativePath == QLatin1String(".Quorlin.lock");
}

// Parses a non-negative integer after trimming spaces, or gives nullopt. The empty and
// leading-plus checks turn away inputs that toULongLong might accept: " 12 " gives 12, while "+12"
// and "" give nothing.
std::optional<quint64> wholeNumber(const QString& text)
{
    bool ok = false;
    const quint64 n = text.trimmed().toULongLong(&ok);
    if (!ok || text.trimmed().isEmpty() || text.trimmed().startsWith(QLatin1Char('+')))
        return std::nullopt;
    return n;
}

// Lists each problem on its own indented line, e.g. "old cannot be published:\n  a: not a regular
// file\n  b: a link to nothing".
QString problemsText(const QString& tree, const QStringList& problems)
{
    return QStringLiteral("%1 cannot be published:\n  %2")
        .arg(tree, problems.join(QStringLiteral("\n  ")));
}

// Succeeds only if the folder exists afterwards, new or old, and is writable; otherwise it sets
// `error` and returns false.
bool makeFolder(const QString& path, QString* error)
{
    if (QDir().mkpath(path) && QFileInfo(path).isWritable())
        return true;
    *error = QStringLiteral("cannot write to the folder %1").arg(path);
    return false;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a reader never
// sees half a file. A short write counts as a failure, as does a failed open or commit.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

// Signs a freshly written archive, or, unsigned, removes the signature of the archive it
// replaced, which would no longer match. Empty on success, else why it failed.
QString signOrUnsign(const SecretKey* key, const QString& archive, PublishResult* result)
{
    if (key)
        return SignPublishedArchive(*key, archive);
    // Only reached without a key: any signature beside the path belongs to whatever archive was
    // there before.
    const QString stale = archive + QStringLiteral(".minisig");
    if (QFileInfo::exists(stale)) {
        if (!QFile::remove(stale))
            return QStringLiteral("cannot remove %1, which no longer matches").arg(stale);
        result->warnings
            << QStringLiteral("removed %1: it signed the archive this one replaced").arg(stale);
    }
    return {};
}

// The generated `init.xml` of a patch: the older installation's file with LauncherVer set to
// `version`, as UTF-8 with a declaration saying so. Changes `older`.
QByteArray patchInitXml(tinyxml2::XMLDocument& older, const QString& version)
{
    // The root is not checked here: the caller has already refused a document without one.
    tinyxml2::XMLElement* root = older.RootElement();
    tinyxml2::XMLElement* launcherVer = root->FirstChildElement("LauncherVer");
    if (!launcherVer)
        launcherVer = root->InsertNewChildElement("LauncherVer");
    launcherVer->SetText(version.toUtf8().constData());

    // The text is UTF-8 now, whatever the older file was: its declaration must say so.
    if (tinyxml2::XMLNode* first = older.FirstChild(); first && first->ToDeclaration())
        older.DeleteNode(first);
    older.InsertFirstChild(older.NewDeclaration(R"(xml version="1.0" encoding="UTF-8")"));
    tinyxml2::XMLPrinter printer;
    older.Print(&printer);
    // CStrSize counts the terminating null byte, which must not end up in the file.
    return QByteArray(printer.CStr(), static_cast<qsizetype>(printer.CStrSize() - 1));
}

std::vector<PackItem> packItems(const std::vector<TreeFile>& files)
{
    std::vector<PackItem> items;
    // One extra slot, for the generated init.xml that PublishPatch appends after these items.
    items.reserve(files.size() + 1);
    for (const TreeFile& f : files)
        items.push_back({f.relativePath, f.absolutePath, {}, f.permissions, f.modified, f.size});
    return items;
}

} // namespace

PublishResult PublishPatch(const PatchRequest& request, const PackReporter& report)
{
    // The version is normalised through the number, so "008" is accepted as 8 and the archive
    // becomes patch8.zip, not patch008.zip.
    const auto newVersion = wholeNumber(request.version);
    if (!newVersion)
        return PublishResult::failure(
            QStringLiteral("the version must be a whole number, not \"%1\"").arg(request.version));
    for (const QString& tree : {request.fromTree, request.toTree}) {
        if (!QFileInfo(tree).isDir())
            return PublishResult::failure(QStringLiteral("%1 is not a folder").arg(tree));
    }
    const QString olderInit = QDir(request.fromTree).filePath(kInitXml);
    if (!QFileInfo::exists(olderInit))
        return PublishResult::failure(
            QStringLiteral("%1 has no init.xml: the older tree must be an installation")
                .arg(request.fromTree));
    tinyxml2::XMLDocument olderDocument;
    if (!LoadXmlFile(olderDocument, olderInit) || !olderDocument.RootElement())
        return PublishResult::failure(QStringLiteral("cannot read %1").arg(olderInit));
    const QString olderText =
        ChildElementText(*olderDocument.RootElement(), "LauncherVer").value_or(QString());
    const auto olderVersion = wholeNumber(olderText);
    if (!olderVersion)
        return PublishResult::failure(
            QStringLiteral("%1 holds no whole LauncherVer (\"%2\")").arg(olderInit, olderText));
    // The new version must be strictly higher: with an older LauncherVer of 7, "7" is refused and
    // "8" passes.
    if (*newVersion <= *olderVersion)
        return PublishResult::failure(QStringLiteral("version %1 is not above the older tree's %2")
                                          .arg(*newVersion)
                                          .arg(*olderVersion));
    const QString version = QString::number(*newVersion);
    // The host is only checked for presence; the generated init.xml carries it over from the older
    // file unchanged.
    if (ChildElementText(*olderDocument.RootElement(), "host")
            .value_or(QString())
            .trimmed()
            .isEmpty())
        return PublishResult::failure(QStringLiteral("%1 names no host").arg(olderInit));

    // Players whose installation names a key refuse what that key did not sign.
    const ReleaseKeySetting trusted = ReadReleaseKeySetting(*olderDocument.RootElement());
    if (trusted.malformed)
        return PublishResult::failure(QStringLiteral("%1 holds a PublicKey that is not a key: %2")
                                          .arg(olderInit, trusted.detail));
    // A tree that trusts a key cannot be published without one, since its players would refuse an
    // unsigned patch.
    if (trusted.key && !request.signingKey)
        return PublishResult::failure(
            QStringLiteral("%1 names public key %2: its players accept only signed patches "
                           "(give --key)")
                .arg(olderInit, KeyIdText(trusted.key->keyId)));
    // Both the key id and the key bytes must match; a matching id alone is not enough.
    if (trusted.key && request.signingKey &&
        (trusted.key->keyId != request.signingKey->publicKey().keyId ||
         trusted.key->key != request.signingKey->publicKey().key))
        return PublishResult::failure(
            QStringLiteral("%1 names public key %2, and the secret key given is of key %3: its "
                           "players would refuse the patch")
                .arg(olderInit, KeyIdText(trusted.key->keyId),
                     KeyIdText(request.signingKey->publicKey().keyId)));

    // This edits olderDocument in place, which is safe only because nothing below reads that
    // document again.
    const QByteArray initXml = patchInitXml(olderDocument, version);
    QString error;

    // The same skip rule applies to both trees, so the updater's working files never show up as
    // added, changed or removed.
    const TreeListing older = ListTree(request.fromTree, isUpdaterWorkingFile);
    const TreeListing newer = ListTree(request.toTree, isUpdaterWorkingFile);
    if (!older.ok())
        return PublishResult::failure(problemsText(request.fromTree, older.problems));
    if (!newer.ok())
        return PublishResult::failure(problemsText(request.toTree, newer.problems));
    // Fails only when a file whose size and permissions match cannot be read for hashing.
    const auto difference = CompareTrees(older, newer, &error);
    if (!difference)
        return PublishResult::failure(error);

    // The trailing slash lets the paths below be built by plain concatenation.
    const QString root = QDir(request.serverRoot).absolutePath() + QLatin1Char('/');
    const QString patchFolder = root + QStringLiteral("launcher/patch");
    if (!makeFolder(patchFolder, &error))
        return PublishResult::failure(error);

    std::vector<PackItem> items = packItems(difference->addedOrChanged);
    // Last, so that an installation only claims the new version once everything else is in.
    items.push_back({kInitXml, {}, initXml, 0644, QDateTime::currentDateTime(), 0});
    // With version 8 and server root /srv, this is /srv/launcher/patch/patch8.zip, which replaces
    // any earlier archive of that name.
    const QString archive = patchFolder + QStringLiteral("/patch%1.zip").arg(version);
    if (!PackArchive(archive, items, report, &error))
        return PublishResult::failure(error);
    PublishResult result;
    // Runs before ver.xml is written, so a failure here leaves the new version unannounced even
    // though the archive is already in place.
    error = signOrUnsign(request.signingKey, archive, &result);
    if (!error.isEmpty())
        return PublishResult::failure(error);

    // Written last and whole: the version it names is announced only after its archive, and its
    // signature when there is a key, are complete.
    const QString verXml = root + QStringLiteral("launcher/ver.xml");
    if (!writeWhole(verXml,
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<ver><LauncherVer>%1</LauncherVer></ver>\n")
                        .arg(version)
                        .toUtf8(),
                    &error))
        return PublishResult::failure(error);

    result.ok = true;
    result.written << archive;
    if (request.signingKey)
        result.written << archive + QStringLiteral(".minisig");
    result.written << verXml;
    // A patch only adds or overwrites files, so removals only produce a warning, not a failure.
    if (!difference->removed.isEmpty())
        result.warnings << QStringLiteral(
                               "%1 file(s) of the older tree are not in the newer one; a "
                               "patch cannot delete files, so players keep them:\n  %2")
                               .arg(difference->removed.size())
                               .arg(difference->removed.join(QStringLiteral("\n  ")));
    return result;
}

PublishResult PublishClient(const ClientRequest& request, const PackReporter& report)
{
    // Only the exact strings "64" and "32" are accepted; "x64" or " 64" are refused.
    if (request.architecture != QLatin1String("64") && request.architecture != QLatin1String("32"))
        return PublishResult::failure(
            QStringLiteral("the architecture must be 64 or 32, not \"%1\"")
                .arg(request.architecture));
    if (!QFileInfo(request.tree).isDir())
        return PublishResult::failure(QStringLiteral("%1 is not a folder").arg(request.tree));
    if (!QFileInfo(QDir(request.tree).filePath(QStringLiteral("Quorlin/Brennick.exe"))).isFile())
        return PublishResult::failure(
            QStringLiteral("%1 holds no Quorlin/Brennick.exe: the tree must be the game client's "
                           "folder that holds Quorlin/")
                .arg(request.tree));
    // No skip function is given, so every entry of the client tree is listed and checked, init.xml
    // included.
    const TreeListing listing = ListTree(request.tree);
    if (!listing.ok())
        return PublishResult::failure(problemsText(request.tree, listing.problems));

    QString error;
    const QString root = QDir(request.serverRoot).absolutePath();
    if (!makeFolder(root, &error))
        return PublishResult::failure(error);
    // Architecture "32" with root /srv gives /srv/Quorlin_32.zip. A client publish writes no
    // ver.xml.
    const QString archive = root + QStringLiteral("/Quorlin_%1.zip").arg(request.architecture);
    if (!PackArchive(archive, packItems(listing.files), report, &error))
        return PublishResult::failure(error);
    PublishResult result;
    error = signOrUnsign(request.signingKey, archive, &result);
    if (!error.isEmpty())
        return PublishResult::failure(error);
    result.ok = true;
    result.written << archive;
    if (request.signingKey)
        result.written << archive + QStringLiteral(".minisig");
    return result;
}
