#pragma once

#include "settings/Settings.h"

#include <QString>
#include <optional>

// The value of a software setting ("settings.txt") by key, ignoring case; nothing when the key
// is missing.
std::optional<QString> Setting_Value(const SettingsCollection& settings, const QString& key);
