#pragma once

#include "seams/Palette.h"

#include <QString>

// What the rack window shows, worked out without a window.

// The state the rack, search and test windows share while a technician works on a rack.
struct RackWindowState {
    QString Priority_Filter;
    bool Racks_Found = false;
    int Selected_Pos = -1;
    bool Results_Saved = true;
    QString Edited_Sample;
    int Rack_List_Index = -1;
    QString Sel_Sample;
    QString Sel_Sample_Kind;
};

struct TileColours {
    Rgb border;
    Rgb back;
};

// The border and back colours of a position's tile. status is Init_Status for a position marked
// saved, else Status; positionSelected tells whether any position of the rack is selected.
TileColours tileColours(const QString& status, const QString& priority, int runNo,
                        bool positionSelected, bool statusUnchanged);

// The rack description as the header shows it: longer than 15 characters (after trimming) gives
// the first 15 followed by "...".
QString rackHeaderText(const QString& rackDesc);

// The lab number typed on the search window's digit pad, left-padded with zeros to 8 digits.
QString paddedLabNumber(const QString& entry);
