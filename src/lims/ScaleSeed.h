#pragma once

#include <QString>

class EmbeddedLims;

// A laboratory's year of data on top of the demo laboratory, for measuring the embedded LIMS at
// scale: racks of 100 samples with one outstanding particle count each, and count histories
// of their components spread over the past year. The demo's own samples, racks and histories
// are left as they are, so every statement about them answers as in the demo alone.
struct ScaleSize {
    int outstandingTests = 10000;
    int historyRows = 100000;
};

// Adds the scale data to an open store that holds the demo laboratory (inside the caller's
// transaction). Lab numbers start at "20000001", lab ids at 700001, rack ids at 5001 ("SCALE
// RACK 0001", ...), components are "SCL-<n>".
void insertScaleData(EmbeddedLims& lims, const ScaleSize& size);

// Creates the demo laboratory at path (as seedDemoLims, force as there) and adds the scale data.
bool seedScaleLims(const QString& path, bool force, const ScaleSize& size, QString* message);
