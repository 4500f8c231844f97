#pragma once

#include "common/release_signature.h"

#include <QString>

#include <optional>

// The operator's platform record: the eight texts of res/appCfg.xml. Read once at start-up
// and held by the application object for the whole run; everything else reads it through the
// getters.
class PlatformBase
{
public:
    struct Texts
    {
        QString interUrl; // page shown in the main window
        QString webSite;  // opened by the web-site link button
        QString recharge; // opened by the payment link button
        QString bbs;      // opened by the forum link button
        QString support;  // opened by the support link button
        QString host;     // server base URL of the client archives
        QString platform; // platform name
        QString entryKey; // marker sought in navigated addresses
    };

    PlatformBase() = default;
    explicit PlatformBase(Texts texts) : m_texts(std::move(texts)) {}

    QString GetInterUrl() const { return m_texts.interUrl; }
    QString GetWebSite() const { return m_texts.webSite; }
    QString GetRecharge() const { return m_texts.recharge; }
    QString GetBbs() const { return m_texts.bbs; }
    QString GetSupport() const { return m_texts.support; }
    QString GetHost() const { return m_texts.host; }
    QString GetPlatform() const { return m_texts.platform; }
    QString GetEntryKey() const { return m_texts.entryKey; }
    bool QueryFlag() const { return false; }

    // The key that the client archive must be signed with; nothing when none is configured.
    const std::optional<ReleasePublicKey>& GetReleaseKey() const { return m_releaseKey; }
    void SetReleaseKey(std::optional<ReleasePublicKey> key) { m_releaseKey = std::move(key); }

private:
    Texts m_texts;
    std::optional<ReleasePublicKey> m_releaseKey;
};
