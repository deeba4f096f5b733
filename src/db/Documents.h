#pragma once

#include <QString>

// The statement that finds the work instruction of a test group.
QString documentsStatement(const QString& testGroup);
// The document server's address of a document; empty when the id or type is not a plain name
// (they become part of the address) or no server is configured.
QString documentAddress(const QString& server, const QString& docId, const QString& docType);
