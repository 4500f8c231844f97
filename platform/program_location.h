#pragma once

#include <QString>

namespace platform {

// Where the running program lives: the root of every relative path of the installation.
class ProgramLocation
{
public:
    virtual ~ProgramLocation() = default;
    // The directory of the running executable, ending with '/'.
    virtual QString directory() const = 0;
    // The full path of the running executable.
    virtual QString executablePath() const = 0;
};

class RunningProgram final : public ProgramLocation
{
public:
    QString directory() const override;
    QString executablePath() const override;
};

} // namespace platform
