#include "db/LimsAnswer.h"

#include "db/LimsValue.h"

LimsAnswer readLimsAnswer(const ResultSet& rs) {
    LimsAnswer answer;
    const QVariant error = rs.value(QStringLiteral("ERROR"));
    answer.hasError = !error.isNull();
    answer.error = limsInt(error);
    answer.message = rs.text(QStringLiteral("MESSAGE"));
    return answer;
}
