#include "db/Documents.h"

#include "db/Database.h"
#include "db/SqlText.h"
#include "shell/AppContext.h"
#include "shell/Messages.h"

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

void Show_Documents(AppContext& ctx, const QString& testGroup) {
    ResultSet rs = ctx.db().Get_Recordset(documentsStatement(testGroup), true);
    if (!rs.atEnd() && !rs.isNull(QStringLiteral("DOC_TYPE"))) {
        const QString server = ctx.config().value(QStringLiteral("documents.server"));
        const QString address = documentAddress(server, rs.text(QStringLiteral("DOC_ID")),
                                                rs.text(QStringLiteral("DOC_TYPE")));
        if (server.trimmed().isEmpty())
            Show_Alert(ctx, QStringLiteral("The document server is not configured."));
        else if (address.isEmpty())
            Show_Alert(ctx, QStringLiteral("The LIMS names a document that cannot be opened."));
        else if (ctx.openUrl)
            ctx.openUrl(address);
    }
    rs.close();
}
