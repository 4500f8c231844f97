/*
 * Defines the lcZip category, named marovia.zip in Qt's logging rules.
 */
#include "zip_log.h"

Q_LOGGING_CATEGORY(lcZip, "marovia.zip")
