#include "TabFactory.h"

#include "DVXTab.h"
#include "Notifytab.h"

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
    return new ::DVXTab();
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
