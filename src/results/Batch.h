#pragma once

#include "db/ResultSet.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

class AppContext;

// One position of an instrument batch.
struct Samples {
    QVariant Detail_Id;
    QVariant Batch_Id;
    // Held in a full int: a LIMS position beyond 16 bits is kept, never wrapped.
    int Position = 0;
    // The lab number; "" for an empty position.
    QVariant Sample_ID;
    QVariant Run_No;
    QString Sample_Type;
    QVariant Weight;
    QString Extra;
    QString Priority;
    QVariant Emp_Num;
};

// An instrument batch: the LIMS's list of positions that one instrument of one test group is
// working on. The bath of this bench is held as one.
class Batch {
public:
    explicit Batch(AppContext& ctx) : m_ctx(ctx) {}

    QVariant Batch_Id;
    QString Batch_;
    QString Instrument_Id;
    QString Test_Group;
    QString Lab_Code;
    int Sample_Count = 0;
    QVariant Date_Created;
    QVariant Date_Completed;
    QVariant Date_Updated;
    QString Export_Dir;
    // The positions in the order they were added; Sample.at(k - 1) is place k.
    QList<Samples> Sample;

    // Reads the batch's positions from the LIMS and rebuilds Sample from them, leaving out the
    // rows the LIMS marks with a positive ERROR. An answer without rows keeps Sample as it
    // was. The result set is handed back on its first row.
    ResultSet Get_Batch_Samples(const QVariant& vBatch_id, const QString& vInstrument_Id,
                                const QString& vLab_Code, const QString& vTest_Group);
    // Appends one position; vStatus is not kept.
    void Add_New_Batch_Sample(const QVariant& vDetail_id, const QVariant& vBatch_id,
                              const QVariant& vPosition, const QVariant& vSample_Id,
                              const QVariant& vRun_no, const QVariant& vSample_Type,
                              const QVariant& vStatus, const QVariant& vWeight,
                              const QVariant& vExtra, const QVariant& vPriority);
    // Writes the occupied positions (non-empty Sample_ID) to the LIMS, one statement each, in
    // order. The first answer's BATCH_ID and BATCH_NAME name the batch for the rest. A
    // positive ERROR stops the save with "Error occured during save:" and the message.
    bool Save_Batch(const QVariant& vBatch_id, const QString& vBatch_Name,
                    const QString& vInstrument_Id, const QString& vTest_Group);
    // Closes the batch at the LIMS under an export file name.
    bool Set_Batch_Closed(const QVariant& vBatchId, const QString& vFileName);
    // Removes one position of the batch at the LIMS. In debug mode nothing is sent.
    bool Del_Sample_Position(const QVariant& vBatch_id, const QVariant& vPosition);
    ResultSet Get_Available_Racks(const QString& InstrumentId, const QString& TestGroup);

    // The batch id as it stands unquoted in a statement: its number, or "null".
    static QString batchIdSql(const QVariant& batchId);
    static QString batchSamplesStatement(const QVariant& batchId, const QString& instrumentId,
                                         const QString& labCode, const QString& testGroup);
    static QString saveStatement(const QString& batchIdSql, const QString& batchName,
                                 const Samples& sample, const QString& instrumentId,
                                 const QString& testGroup);
    static std::optional<QString> closeStatement(const QVariant& batchId, const QString& fileName);
    static std::optional<QString> deleteStatement(const QVariant& batchId,
                                                  const QVariant& position);
    static QString availableRacksStatement(const QString& instrumentId, const QString& testGroup);

private:
    AppContext& m_ctx;
};
