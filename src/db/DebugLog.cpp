#include "db/DebugLog.h"

Q_LOGGING_CATEGORY(lcLims, "orvane.lims", QtInfoMsg)
