/*
 * Ends the program by telling Qt's event loop to exit with code 0.
 */
#include "quit_request.h"

#include <QCoreApplication>

namespace platform {

void AppQuitRequest::requestQuit()
{
    QCoreApplication::exit(0);
}

} // namespace platform
