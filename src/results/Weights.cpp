/*
 * Turns a typed or balance-read weight into stored text and writes a changed weight to the LIMS.
 * Weight_Assigned checks the input and sets Weight. Save_Weight compares Weight with dflt_Weight,
 * picks the table through tableSuffix and quotes the value with weightSql. It then runs two
 * updates in order, first the test group row and then the tracking row. Only when both run does it
 * set Status and take Weight as the new default.
 */
#include "results/Weights.h"

#include "db/Database.h"
#include "db/SqlText.h"
#include "seams/AppContext.h"
#include "seams/Messages.h"

#include <QLocale>
#include <cmath>

namespace {

// Parses with the C locale, so "12.5" reads the same on every machine and "12,5" fails; infinity
// and NaN are refused too.
std::optional<double> numberOf(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

bool Weights::Weight_Assigned(const QVariant& vWeight) {
    if (vWeight.isNull())
        return false;
    QString text = vWeight.toString();
    // Only truly empty text clears the weight; "  " passes this test, trims to "" and is refused
    // below.
    if (text.isEmpty()) {
        Weight.clear();
        return true;
    }
    text = text.trimmed();
    // A balance reading such as "12.5 g" is no number, so it is cut before its first 'g' and
    // becomes "12.5".
    if (!numberOf(text) && text.contains(QLatin1Char('g')))
        text = text.left(text.indexOf(QLatin1Char('g'))).trimmed();
    const std::optional<double> value = numberOf(text);
    if (!value)
        return false;
    if (*value < 0) {
        Show_Alert(m_ctx, QStringLiteral("A negative weight value is not a valid"));
        return false;
    }
    // Stores the text, not the parsed number, so "12.50" keeps its digits.
    Weight = text;
    return true;
}

std::optional<QString> Weights::tableSuffix(const QString& testGroup) {
    // Matched case-insensitively, so "tan man" gives "tanman"; the suffix completes the table name
    // lab.dbo.testgroup_<suffix>.
    const QString group = testGroup.toUpper();
    if (group == QLatin1String("KF"))
        return QStringLiteral("kf");
    if (group == QLatin1String("TAN MAN"))
        return QStringLiteral("tanman");
    if (group == QLatin1String("TAN AUTO"))
        return QStringLiteral("tanauto");
    if (group == QLatin1String("TBN"))
        return QStringLiteral("tbn");
    if (group == QLatin1String("SPECGRAVITY"))
        return QStringLiteral("SpecGravity");
    return std::nullopt;
}

QString Weights::weightSql(const QString& weight) {
    const QString trimmed = weight.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral(" null ");
    // Only the first five characters are kept: "123.456" is written as " '123.4' ".
    return QLatin1Char(' ') + SqlQuoted(trimmed.left(5)) + QLatin1Char(' ');
}

bool Weights::Save_Weight(const QVariant&) {
    // No LIMS call is made for an unchanged weight, an unknown test group or a Lab_Id that is not
    // a number.
    if (!isChanged())
        return false;
    const std::optional<QString> suffix = tableSuffix(Test_Group);
    const std::optional<QString> labId = SqlNumber(Lab_Id);
    if (!suffix || !labId)
        return false;
    // The quoted form goes into the statements only; Weight keeps the plain value, so a save
    // that fails can be repeated with the same weight.
    const QString weight = weightSql(Weight);
    const QString testGroupUpdate = QStringLiteral("update lab.dbo.testgroup_") + *suffix +
                                    QStringLiteral(" set    weight = ") + weight +
                                    QStringLiteral(" where  lab_id = ") + *labId +
                                    QStringLiteral(" and    run_no = ") + QString::number(Run_No) +
                                    QStringLiteral(" and    date_completed is null ");
    // When the first update fails, the second is not tried and dflt_Weight is left alone, so
    // isChanged() stays true.
    if (!m_ctx.db().Exec_Command(testGroupUpdate, true))
        return false;
    // Touches only READY tracking rows whose weight is not yet numeric, so a weight already
    // recorded there is kept.
    const QString trackingUpdate = QStringLiteral("update lab.dbo.lab_tracking set    weight = ") +
                                   weight + QStringLiteral(" where  lab_id = ") + *labId +
                                   QStringLiteral(" and    test_group = ") +
                                   SqlQuoted(Test_Group.trimmed()) +
                                   QStringLiteral(" and    status = 'READY' and    "
                                                  "isNumeric(weight) = 0 ");
    if (!m_ctx.db().Exec_Command(trackingUpdate, true))
        return false;
    // A written weight finishes the weighing; a cleared one puts the sample back to be weighed.
    Status = Weight.trimmed().isEmpty() ? QStringLiteral("READY") : QStringLiteral("DONE");
    // Makes isChanged() false until the next edit.
    dflt_Weight = Weight;
    return true;
}

QString Weights::Rating_Strings(const QString&) const {
    return QString();
}
QString Weights::Get_Rating_String(const QString&) const {
    return QString();
}
int Weights::Field_Value_Get(const QString&) const {
    return 0;
}
void Weights::Field_Value_Set(const QString&, int) {}
