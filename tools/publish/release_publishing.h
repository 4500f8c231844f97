#pragma once

#include "archive_packing.h"

#include "tools/signing/signing_keys.h"

#include <QString>
#include <QStringList>

// What a publishing step did, for the operator.
struct PublishResult
{
    bool ok = false;
    QString error;        // why nothing was published
    QStringList warnings; // published, but the operator should know
    QStringList written;  // the files written below the server root, in order

    static PublishResult failure(QString why)
    {
        PublishResult r;
        r.error = std::move(why);
        return r;
    }
};

struct PatchRequest
{
    QString fromTree; // the installation players have now
    QString toTree;   // the installation they should have
    QString version;  // the new launcher version, a whole number above the old one
    QString serverRoot;
    // Signs the patch (`<archive>.minisig`) when given. An older installation that names a
    // public key accepts only patches signed with its secret half.
    const SecretKey* signingKey = nullptr;
};

// Writes `launcher/patch/patch<N>.zip` with every file of the newer tree that is new or
// changed, and a generated `init.xml` (the old one's content, version N), then
// `launcher/ver.xml` announcing N: players never see a version before its patch (and its
// signature) is there.
PublishResult PublishPatch(const PatchRequest& request, const PackReporter& report = {});

struct ClientRequest
{
    QString tree;         // holds Quorlin/Brennick.exe
    QString architecture; // "64" or "32"
    QString serverRoot;
    const SecretKey* signingKey = nullptr; // signs the archive when given
};

// Writes `Quorlin_64.zip` or `Quorlin_32.zip` from a game client tree.
PublishResult PublishClient(const ClientRequest& request, const PackReporter& report = {});
