#pragma once

namespace platform {

// Asks the program to end: every running event loop of the UI thread returns.
class QuitRequest
{
public:
    virtual ~QuitRequest() = default;
    virtual void requestQuit() = 0;
};

class AppQuitRequest final : public QuitRequest
{
public:
    void requestQuit() override;
};

} // namespace platform
