#pragma once

#include <QString>

class AppContext;

// Opens the laboratory work instruction of a test group in the browser; nothing when no
// document lists the test group.
void Show_Documents(AppContext& ctx, const QString& testGroup);
