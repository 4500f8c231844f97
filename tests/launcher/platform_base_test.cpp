/*
 * Checks PlatformBase through a table that pairs each Texts member with its getter, so both tests
 * treat all eight fields alike.
 */
#include "launcher/core/platform_base.h"

#include <gtest/gtest.h>

namespace {

using Getter = QString (PlatformBase::*)() const;

// Holds a member pointer into Texts, the matching getter and a name for the failure trace.
struct Field
{
    const char* name;
    QString PlatformBase::Texts::*text;
    Getter getter;
};

const std::vector<Field> kFields = {
    {"interUrl", &PlatformBase::Texts::interUrl, &PlatformBase::GetInterUrl},
    {"webSite", &PlatformBase::Texts::webSite, &PlatformBase::GetWebSite},
    {"recharge", &PlatformBase::Texts::recharge, &PlatformBase::GetRecharge},
    {"bbs", &PlatformBase::Texts::bbs, &PlatformBase::GetBbs},
    {"support", &PlatformBase::Texts::support, &PlatformBase::GetSupport},
    {"host", &PlatformBase::Texts::host, &PlatformBase::GetHost},
    {"platform", &PlatformBase::Texts::platform, &PlatformBase::GetPlatform},
    {"entryKey", &PlatformBase::Texts::entryKey, &PlatformBase::GetEntryKey},
};

TEST(PlatformBase, ANewRecordHasEightEmptyTexts)
{
    const PlatformBase record;
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE((record.*f.getter)().isEmpty());
    }
    // A default record has QueryFlag false.
    EXPECT_FALSE(record.QueryFlag());
}

TEST(PlatformBase, EachGetterAnswersItsOwnText)
{
    PlatformBase::Texts texts;
    for (const Field& f : kFields)
        texts.*f.text = QStringLiteral("值 of ") + QLatin1String(f.name);
    const PlatformBase record(texts);
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ((record.*f.getter)(), QStringLiteral("值 of ") + QLatin1String(f.name));
    }
    // Building the record from texts also leaves QueryFlag false.
    EXPECT_FALSE(record.QueryFlag());
}

} // namespace
