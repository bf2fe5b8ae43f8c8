#include "RegistersTab.h"

#include "ui_RegistersTab.h"

#include "DeviceManager.h"
#include "Sensor.h"
#include "SignalLight.h"
#include "Valuedit.h"

#include <QDebug>
#include <QLineEdit>

#include <exception>

namespace {

// Fields whose register holds a signed value carry this form property.
const char* const SignedProperty = "signedValue";

} // namespace

RegistersTab::RegistersTab(QWidget* parent)
    : Notifytab(parent), ui(new Ui::RegistersTab),
      m_reload(this, QStringLiteral("Reload Registers"), QStringLiteral("Reading the ASIC registers..."))
{
    ui->setupUi(this);
    connect(&m_reload, &BackgroundReload::ValueRead, this, &RegistersTab::ShowValue);
    connect(&m_reload, &BackgroundReload::Finished, this, &RegistersTab::ReloadEnded);
}

RegistersTab::~RegistersTab()
{
    m_reload.Stop();
    delete ui;
}

void RegistersTab::Activate()
{
    try {
        DeviceManager::Instance()->GetSensor()->SetJ5ID(HeadIndex);
    } catch (const char* text) {
        qDebug() << "Registers tab:" << text;
    } catch (const std::exception& e) {
        qDebug() << "Registers tab:" << e.what();
    }
    if (ReloadPending) {
        ReloadPending = false;
        ReloadRegisters();
    }
}

void RegistersTab::Deactivate()
{
    // A reload cut short is done again at the next activation.
    if (m_reload.Stop()) {
        ReloadPending = true;
        ReloadEnded();
    }
}

void RegistersTab::on_ReloadButton_clicked()
{
    ReloadRegisters();
}

void RegistersTab::ReloadRegisters()
{
    if (m_reload.IsRunning())
        return;
    std::shared_ptr<Sensor> sensor;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
    } catch (const char* text) {
        qDebug() << "Registers tab:" << text;
        return;
    } catch (const std::exception& e) {
        qDebug() << "Registers tab:" << e.what();
        return;
    }

    // Text fields, number fields, lamps, each in object-tree order.
    m_fields.clear();
    QStringList keys;
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (edit->objectName() == QLatin1String("LineEdit"))
            continue; // the line edit inside a Valuedit
        Field field;
        field.text = edit;
        m_fields.push_back(field);
        keys << edit->objectName().remove(QStringLiteral("Value"), Qt::CaseInsensitive);
    }
    for (Valuedit* edit : findChildren<Valuedit*>()) {
        Field field;
        field.number = edit;
        field.isSigned = edit->property(SignedProperty).toBool();
        m_fields.push_back(field);
        keys << edit->objectName().remove(QStringLiteral("Value"), Qt::CaseInsensitive);
    }
    for (SignalLight* lamp : findChildren<SignalLight*>()) {
        Field field;
        field.lamp = lamp;
        m_fields.push_back(field);
        keys << lamp->objectName().remove(QStringLiteral("Light"), Qt::CaseInsensitive);
    }

    if (m_reload.Start(sensor, keys, [](Sensor& s, const QString& key) { return s.ReadRegister(key); }))
        ui->ReloadButton->setEnabled(false);
}

void RegistersTab::ShowValue(int index, const QVariant& value)
{
    if (index < 0 || static_cast<size_t>(index) >= m_fields.size())
        return;
    const Field& field = m_fields[static_cast<size_t>(index)];
    if (field.text) {
        field.text->setText(value.toString());
    } else if (field.number) {
        // A failed read or an unknown name gives 0.
        if (field.isSigned)
            field.number->SetInt(value.toInt());
        else
            field.number->SetUInt(value.toUInt());
    } else if (field.lamp) {
        if (value.toBool())
            field.lamp->TurnRed();
        else
            field.lamp->TurnGreen();
    }
}

void RegistersTab::ReloadEnded()
{
    ui->ReloadButton->setEnabled(true);
}
