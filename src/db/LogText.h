#pragma once

#include <QString>

// Text from outside (a statement, a user name) as it may stand in a log or journal line: whole,
// on one line, and unable to pass for anything else. A backslash is doubled; a control
// character (NUL included), DEL, a C1 control, a line or paragraph separator, a direction mark
// or override and a lone surrogate are written as "\xHH" or "\uHHHH" ("\n", "\r", "\t" for
// those three).
QString escapedLogText(const QString& text);
