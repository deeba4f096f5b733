#include "settings/SoftwareSettings.h"

#include "racks/Rack.h"
#include "shell/AppContext.h"

std::optional<QString> Setting_Value(AppContext& ctx, const QString& key) {
    return ctx.rack().Settings.value(key);
}
