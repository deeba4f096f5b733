#pragma once

#include <QString>

// What every per-position result record carries, so that the rack can fill any of them when it
// loads a position (PrtCount, Screen, Weights, PQM_FDM).
class ResultRecord {
public:
    virtual ~ResultRecord() = default;

    QString Lab_Id;
    QString Lab_Code;
    // Run numbers are held in a full int: a LIMS value beyond 16 bits is kept, never wrapped.
    int Run_No = 0;
    QString Priority;
    QString Status;
    bool isEmpty = false;

protected:
    ResultRecord() = default;
    ResultRecord(const ResultRecord&) = default;
    ResultRecord& operator=(const ResultRecord&) = default;
};
