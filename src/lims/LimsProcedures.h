#pragma once

#include "db/ResultSet.h"
#include "lims/TsqlParser.h"

#include <QStringList>
#include <optional>

class EmbeddedLims;

// The stored procedures of the embedded LIMS, by their three-part names.
namespace limsprocs {

// Runs a call; throws LimsError for an unknown procedure, wrong arguments or a failure.
ResultSet call(EmbeddedLims& lims, const tsql::ProcedureCall& call);

// False for the procedures that only read (they run without the write lock); true for every
// other known procedure. An unknown one reads nothing and writes nothing: false.
bool changesData(const tsql::ProcedureCall& call);

// The objects that selects and updates may name, with their SQLite counterparts.
std::optional<tsql::SourceObject> resolveObject(const QString& name);
// The same objects, read from the summaries a current store keeps (group_summary) where that
// gives the same answer without reading every open test.
std::optional<tsql::SourceObject> resolveObjectFromSummaries(const QString& name);

// Which procedure arguments are secrets, for the journal's masking.
const tsql::SecretArguments& secretArguments();
// A statement's text with the password arguments of the bench's procedures masked, for logs.
QString maskSecrets(const QString& sql);

// The names of every procedure the embedded LIMS knows (for lab IT's tool and tests).
QStringList procedureNames();

// ISO 4406 code of a count in a volume ("" when it cannot be coded).
QString isoCode(double count, double volume);

} // namespace limsprocs
