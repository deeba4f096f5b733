#pragma once

#include <QString>

class EmbeddedLims;

// The demo laboratory "QTAMIS": technicians with documented demo passwords, a dozen particle
// count racks of 1 to 24 samples at every priority, sample histories, screening and weighing
// racks, a work instruction, software settings and an empty bath of instrument "PC002".
struct DemoTechnician {
    int empNum;
    const char* firstName;
    const char* lastName;
    const char* password;
    bool dismissed;
};
extern const DemoTechnician kDemoTechnicians[];
extern const int kDemoTechnicianCount;

// Fills an open store whose tables exist and are empty (inside the caller's transaction).
void insertDemoData(EmbeddedLims& lims);

// Creates the demo database at path. A database that already holds data is kept unless force is
// set, which empties it first (or replaces a damaged file). Answers false with the reason in
// message; on success message says what was done.
bool seedDemoLims(const QString& path, bool force, QString* message);
