#include "lims/LimsProcedureSupport.h"

#include "lims/EmbeddedLims.h"

#include <QHash>

namespace limsprocs::detail {

// --- tests: repeats and removals -------------------------------------------------------------

namespace {

QString resultTable(const QString& testGroup) {
    static const QHash<QString, QString> tables{
        {QStringLiteral("KF"), QStringLiteral("testgroup_kf")},
        {QStringLiteral("TAN MAN"), QStringLiteral("testgroup_tanman")},
        {QStringLiteral("TAN AUTO"), QStringLiteral("testgroup_tanauto")},
        {QStringLiteral("TBN"), QStringLiteral("testgroup_tbn")},
        {QStringLiteral("SPECGRAVITY"), QStringLiteral("testgroup_specgravity")},
        {QStringLiteral("SCREEN"), QStringLiteral("testgroup_screen")}};
    return tables.value(testGroup.trimmed().toUpper());
}

} // namespace

ResultSet insertTest(EmbeddedLims& lims, const Args& a) {
    const QStringList columns{QStringLiteral("STATUS"), QStringLiteral("LAB_ID"),
                              QStringLiteral("LAB_CODE"), QStringLiteral("RUN_NO"),
                              QStringLiteral("MESSAGE")};
    const bool wantsAnswer =
        a.isNull("return_status") ||
        a.text("return_status").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0;
    const auto reply = [&](const Row& row) {
        return answer(columns, wantsAnswer ? QVector<Row>{row} : QVector<Row>{});
    };
    const QString group = a.text("testgrp").trimmed();
    const std::optional<Sample> sample = findSample(lims, a.text("labcode"), a.text("labnumber"));
    if (!sample)
        return reply(
            {QStringLiteral("NOT_FOUND"), QVariant(), a.text("labcode"), QVariant(),
             QStringLiteral("Sample %1 is not known.").arg(a.text("labnumber").trimmed())});
    const std::optional<Test> test = currentTest(lims, sample->labId, group);
    if (!test)
        return reply({QStringLiteral("NOT_FOUND"), sample->labId, sample->labCode, QVariant(),
                      QStringLiteral("Sample %1 has no %2 test.").arg(sample->labNumber, group)});
    if (test->status.compare(QLatin1String("READY"), Qt::CaseInsensitive) == 0)
        return reply({QStringLiteral("READY"), sample->labId, sample->labCode, test->runNo,
                      QStringLiteral("The test is already outstanding.")});
    const QString kind = a.text("class").trimmed().toUpper();
    const QString priority =
        kind == QLatin1String("REDO") ? QStringLiteral("RETEST") : test->priority;
    const qlonglong runNo = test->runNo + 1;
    lims.db().exec(QStringLiteral("INSERT INTO lab_tracking(lab_id, lab_code, test_group, run_no, "
                                  "status, priority, class, comments, date_added) "
                                  "VALUES(?, ?, ?, ?, 'READY', ?, ?, ?, ?)"),
                   {sample->labId, sample->labCode, group, runNo, priority, kind,
                    a.value("comments"), nowText(lims)});
    const QString table = resultTable(group);
    if (!table.isEmpty())
        lims.db().exec(
            QStringLiteral("INSERT OR IGNORE INTO %1(lab_id, run_no) VALUES(?, ?)").arg(table),
            {sample->labId, runNo});
    return reply({QStringLiteral("READY"), sample->labId, sample->labCode, runNo, QString()});
}

ResultSet testAction(EmbeddedLims& lims, const Args& a) {
    const QStringList columns{QStringLiteral("LAB_STATUS"), QStringLiteral("LAB_ID"),
                              QStringLiteral("RUN_NO"),     QStringLiteral("TEST_ACTION"),
                              QStringLiteral("ERROR"),      QStringLiteral("MESSAGE")};
    const QString group = a.text("testgrp").trimmed();
    const QString action = a.text("testaction").trimmed().toUpper();
    std::optional<Sample> sample;
    if (!a.isNull("labid"))
        sample = findSampleById(lims, a.integer("labid"));
    else if (!a.isNull("labnumber"))
        sample = findSample(lims, a.text("labcode"), a.text("labnumber"));
    const auto refuse = [&](const QVariant& status, const QVariant& labId, const QString& message) {
        return answer(columns, {{status, labId, QVariant(), action, qlonglong(1), message}});
    };
    if (!sample)
        return refuse(QVariant(), QVariant(), QStringLiteral("The sample is not known."));
    if (action.isEmpty())
        return refuse(QVariant(), sample->labId, QStringLiteral("A test action is required."));
    const std::optional<Test> test = currentTest(lims, sample->labId, group);
    if (!test || test->status.compare(QLatin1String("READY"), Qt::CaseInsensitive) != 0)
        return refuse(
            test ? QVariant(test->status) : QVariant(), sample->labId,
            QStringLiteral("Sample %1 has no outstanding %2 test.").arg(sample->labNumber, group));
    lims.db().exec(QStringLiteral("UPDATE lab_tracking SET status = 'DONE', test_action = ?, "
                                  "emp_num = ?, date_completed = ? WHERE tracking_id = ?"),
                   {action, a.value("empnum"), nowText(lims), test->trackingId});
    return answer(columns, {{QStringLiteral("DONE"), sample->labId, test->runNo, action,
                             qlonglong(0), QString()}});
}

} // namespace limsprocs::detail
