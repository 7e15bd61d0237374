#pragma once

#include "core/app_info/app_info_entity.h"
#include "core/providers/provider_container.h"

namespace zindle {

// The running app's description, built once from the package information and the environment.
class AppInfo : public Notifier<AppInfoEntity>
{
public:
    AppInfoEntity build(Ref& ref) override;
};

extern const NotifierProvider<AppInfo> appInfoProvider;

} // namespace zindle
