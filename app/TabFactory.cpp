#include "TabFactory.h"

#include "AnalogTab.h"
#include "Notifytab.h"

Notifytab* TabFactory::DeviceTab()
{
    return nullptr;
}

Notifytab* TabFactory::HealthTab(bool)
{
    return nullptr;
}

Notifytab* TabFactory::AnalogTab(bool fullView, bool showRi)
{
    return new ::AnalogTab(fullView, showRi);
}

Notifytab* TabFactory::AnalogTab(const std::vector<std::string>& names, int periodMs, bool fullView)
{
    return new ::AnalogTab(names, periodMs, fullView);
}

Notifytab* TabFactory::CardoTabUser()
{
    return nullptr;
}

Notifytab* TabFactory::NIVOTab(int)
{
    return nullptr;
}

Notifytab* TabFactory::DVXTab()
{
    return nullptr;
}

Notifytab* TabFactory::RegistersTab()
{
    return nullptr;
}

Notifytab* TabFactory::EEPromTab()
{
    return nullptr;
}

Notifytab* TabFactory::CardoTab()
{
    return nullptr;
}

Notifytab* TabFactory::ManualTab()
{
    return nullptr;
}

Notifytab* TabFactory::DVXRiTab()
{
    return nullptr;
}

Notifytab* TabFactory::DVXExpertTab()
{
    return nullptr;
}
