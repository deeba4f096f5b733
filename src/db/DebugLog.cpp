#include "db/DebugLog.h"

Q_LOGGING_CATEGORY(lcLims, "orvane.lims", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLoop, "orvane.loop", QtInfoMsg)
