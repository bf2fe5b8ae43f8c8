#pragma once

#include "BackgroundReload.h"
#include "Notifytab.h"

#include <vector>

class QLineEdit;
class SignalLight;
class Valuedit;

namespace Ui {
class RegistersTab;
}

// Snapshot of the registers of one head's JUNO5 ASIC. The form is the
// register list: each text field, number field and lamp shows the register
// named by its object name without "Value" or "Light". Read at the first
// activation and on "Reload Registers".
class RegistersTab : public Notifytab {
    Q_OBJECT

public:
    explicit RegistersTab(QWidget* parent = nullptr);
    ~RegistersTab() override;

    void Activate() override;
    void Deactivate() override;

private slots:
    void on_ReloadButton_clicked();

private:
    // One widget of a reload, in read order; exactly one pointer is set.
    struct Field {
        QLineEdit* text = nullptr;
        Valuedit* number = nullptr;
        SignalLight* lamp = nullptr;
        bool isSigned = false;
    };

    void ReloadRegisters();
    void ShowValue(int index, const QVariant& value);
    void ReloadEnded();

    Ui::RegistersTab* ui;
    BackgroundReload m_reload;
    std::vector<Field> m_fields;
};
