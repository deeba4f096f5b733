/*
 * Forwards a software setting lookup to the collection's own value lookup.
 */
#include "settings/SoftwareSettings.h"

std::optional<QString> Setting_Value(const SettingsCollection& settings, const QString& key) {
    return settings.value(key);
}
