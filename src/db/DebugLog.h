#pragma once

#include <QLoggingCategory>

// The bench's debug log: what lab IT needs to follow a LIMS link that broke and what the bench
// found out afterwards (a save read back, a pending count dropped). It goes to standard error,
// which the kiosk unit hands to the journal; QT_LOGGING_RULES="orvane.lims.info=false" silences
// it.
Q_DECLARE_LOGGING_CATEGORY(lcLims)
// The interface thread's event loop standing still (ORVANE_LOOP_PROBE).
Q_DECLARE_LOGGING_CATEGORY(lcLoop)
