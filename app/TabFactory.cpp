/*
 * Creates the tab pages, one new object per call, and passes them no parent. The caller owns a
 * page until it goes into a tab widget, as MainWindow::AddTab() does.
 */
#include "TabFactory.h"

#include "CardoTab.h"
#include "CardoTabUser.h"
#include "DVXExpertTab.h"
#include "DVXRiTab.h"
#include "DeviceTab.h"
#include "HealthTab.h"
#include "ManualTab.h"
#include "NIVOTab.h"
#include "DVXTab.h"
#include "EEPromTab.h"
#include "AnalogTab.h"
#include "Notifytab.h"
#include "RegistersTab.h"

Notifytab* TabFactory::DeviceTab()
{
    // The leading :: is needed here and below: inside this class the plain name means the static
    // method, not the tab class.
    return new ::DeviceTab();
}

Notifytab* TabFactory::HealthTab(bool showFunctionalReserve)
{
    return new ::HealthTab(showFunctionalReserve);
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
    return new ::CardoTabUser();
}

// The main window passes 0 in standard mode and 1 in extended mode.
Notifytab* TabFactory::NIVOTab(int expert)
{
    return new ::NIVOTab(expert);
}

Notifytab* TabFactory::DVXTab()
{
    return new ::DVXTab();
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
    return new ::CardoTab();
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
