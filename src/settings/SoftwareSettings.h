#pragma once

#include <QString>
#include <optional>

class AppContext;

// The value of a software setting ("settings.txt") by key, ignoring case; nothing when the key
// is missing.
std::optional<QString> Setting_Value(AppContext& ctx, const QString& key);
