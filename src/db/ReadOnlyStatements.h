#pragma once

#include <QString>

// Whether a statement can only read the LIMS: a single select, or a call of one of the few
// procedures the bench calls that only read. Anything else, and anything this cannot tell
// apart (a second statement, a comment, a word that changes data), is taken as a write. The
// connectors send a read again after a broken link and never a write; this is the one place
// that tells them apart.
bool isReadOnlyStatement(const QString& sql);
