/*
 * Shows EEPROM parameters in the form's value fields, with the reading left to a BackgroundReload.
 * ReloadParameters matches the fields with the sensor's mapping and starts the reload with the
 * names found; the values come back by index to ShowValue, and ReloadEnded gives the button back.
 * The index ties m_fields to the list of names, so both are built together and must not change
 * while a reload runs.
 */
#include "EEPromTab.h"

#include "ui_EEPromTab.h"

#include "DeviceManager.h"
#include "Mapper.h"
#include "Sensor.h"
#include "Valuedit.h"

#include <QDebug>

#include <exception>

EEPromTab::EEPromTab(QWidget* parent)
    : Notifytab(parent), ui(new Ui::EEPromTab),
      m_reload(this, QStringLiteral("Reload EEProm Parameters"), QStringLiteral("Reading the ASIC EEPROM parameters..."))
{
    ui->setupUi(this);
    connect(&m_reload, &BackgroundReload::ValueRead, this, &EEPromTab::ShowValue);
    connect(&m_reload, &BackgroundReload::Finished, this, &EEPromTab::ReloadEnded);
}

EEPromTab::~EEPromTab()
{
    // Stopped while the form still exists, since the reload's signals lead to slots that use ui.
    m_reload.Stop();
    delete ui;
}

QString EEPromTab::ParameterName(const QString& objectName)
{
    static const struct {
        const char* contains;
        const char* name;
    } mends[] = {{"KTB11514", "KTB1[15:14]"},
                 {"KTB230", "KTB2[3:0]"},
                 {"KTB2157", "KTB2[15:7]"},
                 {"KTB330", "KTB3[3:0]"},
                 {"KWBMODE", "KWB-MODE"}};
    QString name = objectName;
    // "KTB230Value" becomes "KTB230" here and "KTB2[3:0]" in the loop. A name that matches no
    // entry is only stripped of "Value".
    name.remove(QStringLiteral("Value"), Qt::CaseInsensitive);
    for (const auto& mend : mends)
        if (name.contains(QLatin1String(mend.contains), Qt::CaseInsensitive))
            name = QString::fromLatin1(mend.name);
    return name;
}

void EEPromTab::Activate()
{
    try {
        // The head is chosen before any reload starts, so the reads that follow are made with this
        // tab's HeadIndex set.
        DeviceManager::Instance()->GetSensor()->SetJ5ID(HeadIndex);
    } catch (const char* text) {
        qDebug() << "EEPROM tab:" << text;
    } catch (const std::exception& e) {
        qDebug() << "EEPROM tab:" << e.what();
    }
    if (ReloadPending) {
        ReloadPending = false;
        ReloadParameters();
    }
}

void EEPromTab::Deactivate()
{
    // A reload cut short is done again at the next activation.
    if (m_reload.Stop()) {
        ReloadPending = true;
        ReloadEnded();
    }
}

void EEPromTab::on_EEPromReload_clicked()
{
    ReloadParameters();
}

void EEPromTab::ReloadParameters()
{
    // A second start would rebuild m_fields under the running reload, and its values would then
    // land in the wrong fields.
    if (m_reload.IsRunning())
        return;
    std::shared_ptr<Sensor> sensor;
    const ParameterMap* map = nullptr;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
        if (!sensor->IsConnected())
            return; // the fields keep what they show
        map = sensor->GetMapping(0);
    } catch (const char* text) {
        qDebug() << "EEPROM tab:" << text;
        return;
    } catch (const std::exception& e) {
        qDebug() << "EEPROM tab:" << e.what();
        return;
    }
    if (!map)
        return;

    // Only the fields whose parameter the mapping has are read; the others
    // keep what they show.
    m_fields.clear();
    QStringList names;
    for (Valuedit* edit : findChildren<Valuedit*>()) {
        const QString name = ParameterName(edit->objectName());
        const auto entry = map->find(name.toStdString());
        if (entry == map->end())
            continue;
        // Field and name are added in the same pass, after the mapping test, so position i means
        // the same parameter in both lists.
        Field field;
        field.edit = edit;
        field.bitLength = entry->second.EEPromBitLen;
        m_fields.push_back(field);
        names << name;
    }

    // The button is disabled only if the reload really started; otherwise nothing would come to
    // enable it again.
    if (m_reload.Start(sensor, names, [](Sensor& s, const QString& name) { return s.ReadEEProm(name); }))
        ui->EEPromReload->setEnabled(false);
}

void EEPromTab::ShowValue(int index, const QVariant& value)
{
    if (index < 0 || static_cast<size_t>(index) >= m_fields.size())
        return;
    const Field& field = m_fields[static_cast<size_t>(index)];
    field.edit->SetBitLength(static_cast<unsigned>(field.bitLength));
    // A failed read shows 0.
    field.edit->SetUInt(value.toUInt());
}

void EEPromTab::ReloadEnded()
{
    ui->EEPromReload->setEnabled(true);
}
