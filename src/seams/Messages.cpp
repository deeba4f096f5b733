/*
 * Routes alerts and wait-box texts to the context's dialogs, and copies each wait text onto the
 * status line.
 */
#include "seams/Messages.h"

#include "seams/AppContext.h"
#include "seams/Dialogs.h"

void Show_Alert(AppContext& ctx, const QString& message) {
    if (message.trimmed().isEmpty())
        return;
    ctx.dialogs().alert(message);
}

QString Show_Message(AppContext& ctx, const QString& message) {
    const QString previous = ctx.statusText();
    ctx.setStatusText(message.toLower());
    Dialogs& dialogs = ctx.dialogs();
    const bool visible = dialogs.waitBoxVisible();
    if (message.isEmpty()) {
        if (visible)
            dialogs.setWaitBox(QString());
    } else if (!visible) {
        // A wait box already on screen keeps its text; only the status line changes.
        dialogs.setWaitBox(message);
    }
    return previous;
}
