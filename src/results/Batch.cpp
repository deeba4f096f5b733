/*
 * Builds and runs labrack stored procedure calls for a batch. Get_Batch_Samples reads the batch's
 * rows into the Sample list, Save_Batch sends each sample in that list, and the other calls close
 * a batch, delete a position or list the available racks. Ids go into the SQL text through
 * SqlNumber and text through SqlQuoted. Writes read a LIMS answer from the first row and show the
 * message as an alert when the answer is raised. Save_Batch carries the batch id and name returned
 * by one call into the next.
 */
#include "results/Batch.h"

#include "db/Database.h"
#include "db/LimsAnswer.h"
#include "db/LimsValue.h"
#include "db/SqlText.h"
#include "seams/AppContext.h"
#include "seams/Messages.h"
#include "settings/LabCode.h"

namespace {

const QString kLabCode = QString::fromLatin1(kLaboratoryCode);

QString trimmedText(const QVariant& value) {
    // A null value becomes an empty string, so callers can test emptiness without checking for
    // null first.
    return value.isNull() ? QString() : value.toString().trimmed();
}

QString quotedOrNull(const QString& value) {
    const QString trimmed = value.trimmed();
    // Blank or whitespace-only text becomes the bare SQL literal null: "  " gives null and " A1 "
    // gives A1 quoted.
    return trimmed.isEmpty() ? QStringLiteral("null") : SqlQuoted(trimmed);
}

} // namespace

QString Batch::batchIdSql(const QVariant& batchId) {
    // An id that SqlNumber cannot render as a number is sent as the unquoted literal null.
    return SqlNumber(batchId).value_or(QStringLiteral("null"));
}

QString Batch::batchSamplesStatement(const QVariant& batchId, const QString& instrumentId,
                                     const QString& labCode, const QString& testGroup) {
    return QStringLiteral("exec labrack.dbo.get_batch_samples @batch_id = ") + batchIdSql(batchId) +
           QStringLiteral(", @lab_code = ") + SqlQuoted(labCode.trimmed()) +
           QStringLiteral(", @instrument_id = ") + SqlQuoted(instrumentId.trimmed()) +
           QStringLiteral(", @test_group = ") + SqlQuoted(testGroup.trimmed());
}

ResultSet Batch::Get_Batch_Samples(const QVariant& vBatch_id, const QString& vInstrument_Id,
                                   const QString& vLab_Code, const QString& vTest_Group) {
    ResultSet rs = m_ctx.db().Get_Recordset(
        batchSamplesStatement(vBatch_id, vInstrument_Id, vLab_Code, vTest_Group), true);
    // With no rows, Sample is not cleared, so it keeps the samples from the previous read.
    if (rs.atEnd())
        return rs;
    Sample.clear();
    // The loop stops at rowCount rows or at the end of the set, whichever comes first. A row whose
    // LIMS answer is raised adds no sample.
    for (int row = 0; row < rs.rowCount() && !rs.atEnd(); ++row, rs.moveNext()) {
        if (readLimsAnswer(rs).raised())
            continue;
        Add_New_Batch_Sample(
            rs.value(QStringLiteral("DETAIL_ID")), rs.value(QStringLiteral("BATCH_ID")),
            rs.value(QStringLiteral("POSITION")), rs.value(QStringLiteral("SAMPLE_ID")),
            rs.value(QStringLiteral("RUN_NO")), rs.value(QStringLiteral("SAMPLE_TYPE")),
            rs.value(QStringLiteral("STATUS")), rs.value(QStringLiteral("WEIGHT")),
            rs.value(QStringLiteral("EXTRA")), rs.value(QStringLiteral("PRIORITY")));
    }
    // Rewound so the caller reads the returned set from its first row.
    rs.moveFirst();
    return rs;
}

void Batch::Add_New_Batch_Sample(const QVariant& vDetail_id, const QVariant& vBatch_id,
                                 const QVariant& vPosition, const QVariant& vSample_Id,
                                 const QVariant& vRun_no, const QVariant& vSample_Type,
                                 const QVariant&, const QVariant& vWeight, const QVariant& vExtra,
                                 const QVariant& vPriority) {
    Samples sample;
    sample.Detail_Id = vDetail_id;
    sample.Batch_Id = vBatch_id;
    // A position the bench cannot hold as a whole number is left at 0 rather than guessed.
    sample.Position = limsInt(vPosition).value_or(0);
    sample.Sample_ID = trimmedText(vSample_Id);
    sample.Sample_Type = trimmedText(vSample_Type);
    sample.Run_No = vRun_no;
    sample.Weight = trimmedText(vWeight);
    sample.Extra = trimmedText(vExtra);
    // Unlike the other text fields, the priority is kept untrimmed.
    sample.Priority = vPriority.isNull() ? QString() : vPriority.toString();
    Sample.append(sample);
}

QString Batch::saveStatement(const QString& batchIdSql, const QString& batchName,
                             const Samples& sample, const QString& instrumentId,
                             const QString& testGroup) {
    // The lab code is always the fixed kLabCode, and the sample id and weight end up trimmed
    // before quoting.
    return QStringLiteral("exec labrack.dbo.set_batch_samples    @batch_id = ") + batchIdSql +
           QStringLiteral(", @batch_name = ") + quotedOrNull(batchName) +
           QStringLiteral(", @sample_id = ") + quotedOrNull(trimmedText(sample.Sample_ID)) +
           QStringLiteral(", @sample_type = ") + quotedOrNull(sample.Sample_Type) +
           QStringLiteral(", @weight = ") + quotedOrNull(trimmedText(sample.Weight)) +
           QStringLiteral(", @instrument_id = ") + SqlQuoted(instrumentId.trimmed()) +
           QStringLiteral(", @test_group = ") + SqlQuoted(testGroup.trimmed()) +
           QStringLiteral(", @lab_code = ") + SqlQuoted(kLabCode);
}

bool Batch::Save_Batch(const QVariant& vBatch_id, const QString& vBatch_Name,
                       const QString& vInstrument_Id, const QString& vTest_Group) {
    QString idSql = batchIdSql(vBatch_id);
    QString name = vBatch_Name;
    for (Samples& sample : Sample) {
        // Samples without an id send nothing.
        if (trimmedText(sample.Sample_ID).isEmpty())
            continue;
        ResultSet rs = m_ctx.db().Get_Recordset(
            saveStatement(idSql, name, sample, vInstrument_Id, vTest_Group), true);
        // A call with no answer row stops the save with false; calls already made for earlier
        // samples are not undone here.
        if (rs.atEnd())
            return false;
        if (const LimsAnswer answer = readLimsAnswer(rs); answer.raised()) {
            Show_Alert(m_ctx, QStringLiteral("Error occured during save:\r\n") + answer.message);
            return false;
        }
        // A new batch gets its id with the first answer; the later positions join it.
        const QVariant id = rs.value(QStringLiteral("BATCH_ID"));
        // When the answer's BATCH_ID is a number, the following calls use it instead of the id
        // passed in, and it is stored on the batch and the sample.
        if (const std::optional<QString> number = SqlNumber(id)) {
            idSql = *number;
            Batch_Id = id;
            sample.Batch_Id = id;
        }
        if (!rs.isNull(QStringLiteral("BATCH_NAME"))) {
            // A returned name replaces the one sent, for the later samples and on the batch.
            name = rs.text(QStringLiteral("BATCH_NAME")).trimmed();
            Batch_ = name;
        }
        rs.close();
    }
    // These fields are set only when every call succeeded.
    Instrument_Id = vInstrument_Id.trimmed();
    Test_Group = vTest_Group.trimmed();
    Lab_Code = kLabCode;
    return true;
}

std::optional<QString> Batch::closeStatement(const QVariant& batchId, const QString& fileName) {
    const std::optional<QString> id = SqlNumber(batchId);
    // A non-numeric batch id builds no statement, so Set_Batch_Closed returns false without a
    // database call.
    if (!id)
        return std::nullopt;
    return QStringLiteral("exec labrack.dbo.Set_Batch_Closed @batch_id = ") + *id +
           QStringLiteral(", @file_name = ") + SqlQuoted(fileName) +
           QStringLiteral(", @completedBy = 'VB:Set_Batch_Closed'");
}

bool Batch::Set_Batch_Closed(const QVariant& vBatchId, const QString& vFileName) {
    const std::optional<QString> sql = closeStatement(vBatchId, vFileName);
    if (!sql)
        return false;
    ResultSet rs = m_ctx.db().Get_Recordset(*sql, true);
    if (rs.atEnd())
        return false;
    const LimsAnswer answer = readLimsAnswer(rs);
    const bool refused = answer.raised();
    if (refused)
        Show_Alert(m_ctx, answer.message.trimmed());
    rs.close();
    // False when the answer is raised, after the alert shows its trimmed message.
    return !refused;
}

std::optional<QString> Batch::deleteStatement(const QVariant& batchId, const QVariant& position) {
    const std::optional<QString> id = SqlNumber(batchId);
    const std::optional<QString> pos = SqlNumber(position);
    // Both the batch id and the position must be numbers, so nothing is sent for a missing
    // position.
    if (!id || !pos)
        return std::nullopt;
    return QStringLiteral("exec labrack.dbo.set_Batch_Sample_del @batch_id = ") + *id +
           QStringLiteral(", @position = ") + *pos;
}

bool Batch::Del_Sample_Position(const QVariant& vBatch_id, const QVariant& vPosition) {
    const std::optional<QString> sql = deleteStatement(vBatch_id, vPosition);
    // The statement is checked before the debug-mode return, so a bad id or position gives false
    // even in debug mode.
    if (!sql)
        return false;
    // Like the other writes of a result, debug mode changes nothing at the LIMS.
    if (m_ctx.debugMode())
        return true;
    ResultSet rs = m_ctx.db().Get_Recordset(*sql, true);
    if (rs.atEnd())
        return false;
    const LimsAnswer answer = readLimsAnswer(rs);
    const bool refused = answer.raised();
    if (refused)
        Show_Alert(m_ctx, answer.message);
    rs.close();
    return !refused;
}

QString Batch::availableRacksStatement(const QString& instrumentId, const QString& testGroup) {
    return QStringLiteral("exec labrack.dbo.get_BatchRacks_Available @instrument_id = ") +
           SqlQuoted(instrumentId.trimmed()) + QStringLiteral(", @test_group = ") +
           SqlQuoted(testGroup.trimmed());
}

ResultSet Batch::Get_Available_Racks(const QString& InstrumentId, const QString& TestGroup) {
    // The recordset is returned as it is, without reading a LIMS answer from it.
    return m_ctx.db().Get_Recordset(availableRacksStatement(InstrumentId, TestGroup), true);
}
