#pragma once

#include <QString>

// What this bench is while a technician works on it: the test group it counts for and the
// instrument id of its counter (the settings file's INSTRUMENT_ID). The program builds one and
// hands it to the models that name them in their statements.
struct BenchStation {
    QString Test_Group;
    QString Instrument_Id;
};
