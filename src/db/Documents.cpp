#include "db/Documents.h"

#include "db/SqlText.h"

#include <QRegularExpression>

QString documentsStatement(const QString& testGroup) {
    return QStringLiteral("select * from sop.dbo.documents (nolock) where charindex(") +
           SqlQuoted(testGroup.trimmed() + QLatin1Char(';')) + QStringLiteral(", Test_Group) > 0");
}

QString documentAddress(const QString& server, const QString& docId, const QString& docType) {
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$"));
    static const QRegularExpression typePattern(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString id = docId.trimmed();
    const QString type = docType.trimmed();
    QString base = server.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty() || !idPattern.match(id).hasMatch() || !typePattern.match(type).hasMatch())
        return QString();
    return base + QStringLiteral("/DocsOnLine/") + QStringLiteral("/ISO9001-2000/LWI/") + id +
           QLatin1Char('.') + type;
}
