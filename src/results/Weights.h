#pragma once

#include "results/ResultRecord.h"

#include <QString>
#include <QVariant>
#include <optional>

class AppContext;

// The sample weight of a weighed test group ("KF", "TAN MAN", "TAN AUTO", "TBN",
// "SPECGRAVITY"), for the weighing stations. Offers the rating operations of the other records
// so that windows can treat all records alike; a weight has no vocabulary.
class Weights : public ResultRecord {
public:
    explicit Weights(AppContext& ctx) : m_ctx(ctx) {}

    QString Test_Group;
    QString dflt_Weight;
    QString Weight;
    QString Test_Action;

    // Accepts a typed weight or a balance reading such as "12.5 g". Null is ignored, empty
    // clears the weight, a negative number is refused with a message.
    bool Weight_Assigned(const QVariant& vWeight);
    // Writes a changed weight to the test group's table and the tracking row. True when both
    // updates ran.
    bool Save_Weight(const QVariant& Emp_Num);
    QString Rating_Strings(const QString& sType) const;
    QString Get_Rating_String(const QString& sField) const;
    int Field_Value_Get(const QString& sField) const;
    void Field_Value_Set(const QString& sField, int iValue);
    bool isChanged() const { return Weight != dflt_Weight; }
    void SetValues() { dflt_Weight = Weight; }

    // "kf", "tanman", ... for a weighed test group; nothing for any other.
    static std::optional<QString> tableSuffix(const QString& testGroup);
    // The weight as it stands in the updates: " 'value' " (first 5 characters) or " null ".
    static QString weightSql(const QString& weight);

private:
    AppContext& m_ctx;
};
