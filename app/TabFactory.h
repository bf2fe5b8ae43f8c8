#pragma once

#include <string>
#include <vector>

class Notifytab;

// Creates the tabs of the main window's tab sets. A tab that is not part of
// this build yet gives null and is left out of the set.
class TabFactory {
public:
    static Notifytab* DeviceTab();
    static Notifytab* HealthTab(bool showFunctionalReserve);
    static Notifytab* AnalogTab(bool fullView, bool showRi);
    static Notifytab* AnalogTab(const std::vector<std::string>& names, int periodMs, bool fullView);
    static Notifytab* CardoTabUser();
    static Notifytab* NIVOTab(int expert);
    static Notifytab* DVXTab();
    static Notifytab* RegistersTab();
    static Notifytab* EEPromTab();
    static Notifytab* CardoTab();
    static Notifytab* ManualTab();
    static Notifytab* DVXRiTab();
    static Notifytab* DVXExpertTab();
};
