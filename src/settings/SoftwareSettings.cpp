#include "settings/SoftwareSettings.h"

#include "settings/Settings.h"
#include "shell/AppContext.h"

std::optional<QString> Setting_Value(AppContext& ctx, const QString& key) {
    SettingsCollection settings;
    Load_Settings_File(ctx.Settings_Folder, settings);
    return settings.value(key);
}
