#pragma once

#include "clock.h"
#include "message_box.h"
#include "process_starter.h"
#include "program_location.h"
#include "quit_request.h"
#include "url_opener.h"

namespace platform {

// The outside effects a program's logic may cause, chosen once by main() (or a test).
struct Services
{
    MessageBox& boxes;
    ProcessStarter& processes;
    QuitRequest& quit;
    UrlOpener& urls;
    const ProgramLocation& location;
    const Clock& clock;
};

// The real implementations, for main().
class SystemServices
{
public:
    Services services() { return {m_boxes, m_processes, m_quit, m_urls, m_location, m_clock}; }

private:
    QtMessageBox m_boxes;
    SystemProcessStarter m_processes;
    AppQuitRequest m_quit;
    DesktopUrlOpener m_urls;
    RunningProgram m_location;
    SteadyClock m_clock;
};

} // namespace platform
