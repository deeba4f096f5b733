#pragma once

#include "lims/LimsProcedures.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>

// What the embedded LIMS's procedure files share: the arguments of a call, the answers, the
// lookups of samples and tests, and the procedures the dispatch table names.
namespace limsprocs::detail {

using Row = ResultSet::Row;

// The values of one call by lower-case parameter name, converted to the parameter's type.
class Args {
public:
    QVariant value(const char* name) const { return m_values.value(QLatin1String(name)); }
    bool isNull(const char* name) const { return value(name).isNull(); }
    // Text with trailing blanks dropped, as the LIMS's comparisons ignore them.
    QString text(const char* name) const {
        QString t = value(name).toString();
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        return t;
    }
    qlonglong integer(const char* name, qlonglong fallback = 0) const {
        const QVariant v = value(name);
        return v.isNull() ? fallback : v.toLongLong();
    }
    QHash<QString, QVariant> m_values;
};

ResultSet answer(const QStringList& columns, const QVector<Row>& rows);

// The one-row answer of a procedure that changes state: ERROR 0 on success, MESSAGE to show.
ResultSet statusAnswer(int error, const QString& message, const QStringList& moreColumns = {},
                       const Row& moreValues = {});

QString nowText(EmbeddedLims& lims);

struct Sample {
    qlonglong labId = 0;
    QString labNumber;
    QString labCode;
    QString componentCode;
    qlonglong rackId = 0;
};

std::optional<Sample> findSample(EmbeddedLims& lims, const QString& labCode,
                                 const QString& labNumber);
std::optional<Sample> findSampleById(EmbeddedLims& lims, qlonglong labId);

struct Test {
    qlonglong trackingId = 0;
    qlonglong runNo = 0;
    QString status;
    QString priority;
    QString testAction;
};

std::optional<Test> currentTest(EmbeddedLims& lims, qlonglong labId, const QString& testGroup);

// The procedures, by the sections of the catalogue.
ResultSet validatePassword(EmbeddedLims& lims, const Args& a);

ResultSet outstandingRackTests(EmbeddedLims& lims, const Args& a);
ResultSet rackAcquisition(EmbeddedLims& lims, const Args& a);
ResultSet rackPriority(EmbeddedLims& lims, const Args& a);
ResultSet outstandingRacks(EmbeddedLims& lims, const Args& a);
ResultSet rackSample(EmbeddedLims& lims, const Args& a);

ResultSet importPC002(EmbeddedLims& lims, const Args& a);
ResultSet pcHistory(EmbeddedLims& lims, const Args& a);

ResultSet insertTest(EmbeddedLims& lims, const Args& a);
ResultSet testAction(EmbeddedLims& lims, const Args& a);

ResultSet tgrpQuery(EmbeddedLims& lims, const Args& a);
ResultSet screenUpdate(EmbeddedLims& lims, const Args& a);

ResultSet batchSamples(EmbeddedLims& lims, const Args& a);
ResultSet saveBatch(EmbeddedLims& lims, const Args& a);
ResultSet closeBatch(EmbeddedLims& lims, const Args& a);
ResultSet deleteBatchSample(EmbeddedLims& lims, const Args& a);
ResultSet availableBatchRacks(EmbeddedLims& lims, const Args& a);
ResultSet pcBath(EmbeddedLims& lims, const Args& a);
ResultSet bathOldestRack(EmbeddedLims& lims, const Args& a);

} // namespace limsprocs::detail
