#pragma once

#include "BackgroundReload.h"
#include "Notifytab.h"

#include <vector>

class Valuedit;

namespace Ui {
class EEPromTab;
}

// The parameter set in the EEPROM of one head's JUNO5 ASIC, read only. The
// form is the parameter list: each field shows the parameter named by its
// object name (see ParameterName) when the ASIC mapping has it. Read at the
// first activation and on "Reload EEProm Parameters".
class EEPromTab : public Notifytab {
    Q_OBJECT

public:
    explicit EEPromTab(QWidget* parent = nullptr);
    ~EEPromTab() override;

    void Activate() override;
    void Deactivate() override;

    // The parameter a field reads: its object name without "Value", and the
    // names that an object name cannot hold mended (e.g. KTB230 → KTB2[3:0]).
    static QString ParameterName(const QString& objectName);

private slots:
    void on_EEPromReload_clicked();

private:
    struct Field {
        Valuedit* edit = nullptr;
        int bitLength = 0;
    };

    void ReloadParameters();
    void ShowValue(int index, const QVariant& value);
    void ReloadEnded();

    Ui::EEPromTab* ui;
    BackgroundReload m_reload;
    std::vector<Field> m_fields;
};
