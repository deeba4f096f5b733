#pragma once

#include "db/ResultSet.h"
#include "results/ResultRecord.h"

#include <QString>
#include <QVariant>
#include <optional>

// The PQ result record. This bench only carries it: its LIMS operations store and send
// nothing. The signatures follow PrtCount's so that callers can treat both alike.
class PQM_FDM : public ResultRecord {
public:
    QVariant Result;
    bool saveOk = false;

    void Save_Results(const QString& Lab_Number, int Emp_Num, const QVariant& sResult);
    bool Remove_Sample(const QString& Lab_Number, const QString& Action);
    bool Redo_Sample(const QString& Lab_Number, const QString& employee_name);
    // No history: the empty optional stands for the null reference a caller must test.
    std::optional<ResultSet> Get_PQM_History(const QString& Lab_Number);
};
