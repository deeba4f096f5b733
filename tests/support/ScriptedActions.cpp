/*
 * Builds a comma-joined counter report line. It has fixed leading fields, then six cumulative
 * counts with the sixth repeated twice, then the volume with ".00". Fixed date, time and operator
 * fields follow, then the label and the code field, each followed by an empty field.
 */
#include "support/ScriptedActions.h"

QString counterReport(const QList<qint64>& counts, int volume, const QString& isoField,
                      const QString& label) {
    QStringList fields{QStringLiteral("!LPR1"),
                       QStringLiteral("00:00:28.76"),
                       "BP",
                       "RP",
                       "GP",
                       "LP",
                       "8",
                       "C",
                       "2.00",
                       "5.00",
                       "15.00",
                       "25.00",
                       "50.00",
                       "100.00",
                       "100.00",
                       "100.00"};
    // QList::value gives 0 past the end, so {10, 5} yields 10,5,0,0,0,0 and then 0,0 for the
    // repeats.
    for (int i = 0; i < 6; ++i)
        fields.append(QString::number(counts.value(i)));
    fields.append(QString::number(counts.value(5)));
    fields.append(QString::number(counts.value(5)));
    fields.append(QString::number(volume) + QStringLiteral(".00"));
    fields << "03/26/04"
           << "12:05:03"
           << "LAB.TECH"
           << "22222222" << label << "" << isoField << "";
    return fields.join(QLatin1Char(','));
}
