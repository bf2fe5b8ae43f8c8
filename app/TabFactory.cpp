#include "TabFactory.h"

#include "EEPromTab.h"
#include "Notifytab.h"
#include "RegistersTab.h"

Notifytab* TabFactory::DeviceTab()
{
    return nullptr;
}

Notifytab* TabFactory::HealthTab(bool)
{
    return nullptr;
}

Notifytab* TabFactory::AnalogTab(bool, bool)
{
    return nullptr;
}

Notifytab* TabFactory::AnalogTab(const std::vector<std::string>&, int, bool)
{
    return nullptr;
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
    return new ::RegistersTab();
}

Notifytab* TabFactory::EEPromTab()
{
    return new ::EEPromTab();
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
