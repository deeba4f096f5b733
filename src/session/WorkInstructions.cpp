/*
 * Show_Documents looks up the documents for a test group and uses only the first row. It builds an
 * address from the configured server and that row's id and type, then either opens it through the
 * context or shows an alert saying which part is missing.
 */
#include "session/WorkInstructions.h"

#include "db/Database.h"
#include "db/Documents.h"
#include "seams/AppContext.h"
#include "seams/Messages.h"

void Show_Documents(AppContext& ctx, const QString& testGroup) {
    ResultSet rs = ctx.db().Get_Recordset(documentsStatement(testGroup), true);
    // An empty result or a null DOC_TYPE means there is no document: nothing is shown and the set
    // is simply closed.
    if (!rs.atEnd() && !rs.isNull(QStringLiteral("DOC_TYPE"))) {
        const QString server = ctx.config().value(QStringLiteral("documents.server"));
        const QString address = documentAddress(server, rs.text(QStringLiteral("DOC_ID")),
                                                rs.text(QStringLiteral("DOC_TYPE")));
        // The server is checked first, so an unconfigured server gets its own message even when
        // the address is also empty.
        if (server.trimmed().isEmpty())
            Show_Alert(ctx, QStringLiteral("The document server is not configured."));
        else if (address.isEmpty())
            Show_Alert(ctx, QStringLiteral("The LIMS names a document that cannot be opened."));
        else
            ctx.openUrl(address);
    }
    rs.close();
}
