#pragma once

#include <QString>

namespace platform {

// Opens an address in the user's default browser.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QString& address) = 0;
};

class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open(const QString& address) override;
};

} // namespace platform
