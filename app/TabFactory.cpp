#include "TabFactory.h"

#include "CardoTabUser.h"
#include "DVXExpertTab.h"
#include "DVXRiTab.h"
#include "DeviceTab.h"
#include "HealthTab.h"
#include "ManualTab.h"
#include "NIVOTab.h"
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

Notifytab* TabFactory::NIVOTab(int expert)
{
    return new ::NIVOTab(expert);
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
    return new ::ManualTab();
}

Notifytab* TabFactory::DVXRiTab()
{
    return new ::DVXRiTab();
}

Notifytab* TabFactory::DVXExpertTab()
{
    return new ::DVXExpertTab();
}
