#include "TabFactory.h"

#include "CardoTab.h"
#include "CardoTabUser.h"
#include "DeviceTab.h"
#include "HealthTab.h"
#include "Notifytab.h"

Notifytab* TabFactory::DeviceTab()
{
    return new ::DeviceTab();
}

Notifytab* TabFactory::HealthTab(bool showFunctionalReserve)
{
    return new ::HealthTab(showFunctionalReserve);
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
    return new ::CardoTabUser();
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
    return new ::CardoTab();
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
