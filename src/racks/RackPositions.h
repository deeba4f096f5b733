#pragma once

#include "results/ResultRecord.h"

#include <QString>
#include <memory>

// One position of a rack: the sample that stands there and its result record. A plain record;
// the rack fills it when it loads and the windows read and change it.
struct RackPositions {
    // 0-based position number (the rack's 1-based index minus one).
    int Pos = 0;
    int X = 0;
    int Y = 0;
    int Row = 0;
    int Column = 0;
    QString Type_;
    bool Active = false;
    QString Sample_ID;
    QString Sample_Desc;
    QString Status;
    int Run_No = 0;
    QString Kit_Type;
    QString Priority;
    // The position's result record, chosen by the employee's station; may stay unset.
    std::unique_ptr<ResultRecord> Rec;
    QString Lab_Id;
    QString Component_Code;
    bool doPicture = false;
    QString Init_Status;
    bool isSaved = false;
    QString TargetWeight;
};
