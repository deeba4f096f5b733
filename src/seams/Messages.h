#pragma once

#include <QString>

class AppContext;

// Shows an alert unless the text is blank, so collected error texts can be passed unchecked.
void Show_Alert(AppContext& ctx, const QString& message);

// Shows the wait box with a text or removes it with an empty one; the header's status line
// shows the text in lower case. Returns the status line as it was before.
QString Show_Message(AppContext& ctx, const QString& message);
