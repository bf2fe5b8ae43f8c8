/*
 * Fills the form from the label in the measuring head, keeping nothing between reads apart from
 * what the widgets show. Activate wraps ReadLabel, which builds a fresh reader each time, and
 * ShowItems asks that reader for one value after another. A label that cannot be loaded ends in
 * ShowLoadError, whether the failure arrives as the reader's error flag or as an exception. A
 * label in a newer format still fills the fields and only adds a notice.
 */
#include "DeviceTab.h"

#include "ui_DeviceTab.h"

#include "BusyCursor.h"
#include "DataInterface.h"
#include "DeviceManager.h"
#include "ELabelReader.h"
#include "MappingFile.h"
#include "Sensor.h"

#include <QApplication>
#include <QDebug>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>

#include <exception>
#include <memory>
#include <string>

namespace {

const char* const NotFoundText = "Vantora was unable to find the device information on the measuring head.";
const char* const NewerFormatText =
    "Information on read head is in a more recent format than supported by Vantora.\n"
    "The information below might be inaccurate.\n"
    "Please check if there is a new version of Vantora available.";

} // namespace

DeviceTab::DeviceTab(QWidget* parent) : Notifytab(parent), ui(new Ui::DeviceTab)
{
    ui->setupUi(this);
    m_scene = new QGraphicsScene(this);
    ui->ErrorView->setScene(m_scene);
    m_warningSign = new QGraphicsPixmapItem(QPixmap(QStringLiteral(":/images/WarningSign.png"))
                                                .scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_scene->addItem(m_warningSign);
}

DeviceTab::~DeviceTab()
{
    // The scene is a child of the tab and owns the sign added to it, so Qt frees both; only the
    // plain Ui object is deleted by hand.
    delete ui;
}

void DeviceTab::Activate()
{
    const BusyCursor busy;
    // Errors may arrive as plain text literals or as standard exceptions; a handler for
    // std::exception alone would let a const char* escape.
    try {
        ReadLabel();
    } catch (const char* text) {
        qDebug() << "Device information not readable:" << text;
        ShowLoadError();
    } catch (const std::exception& e) {
        qDebug() << "Device information not readable:" << e.what();
        ShowLoadError();
    }
}

void DeviceTab::Deactivate() {}

void DeviceTab::ReadLabel()
{
    DeviceManager* manager = DeviceManager::Instance();
    manager->GetSensor()->SetJ5ID(HeadIndex);
    // The reader gets only the raw pointer, so this shared_ptr is declared first and thereby
    // outlives it.
    const std::shared_ptr<DataInterface> device = manager->GetInterface();
    ELabelReader reader(device.get(), MappingFile::LocalPath());
    // Returning here leaves the texts of an earlier read in the fields, inside the box that
    // ShowLoadError disables.
    if (reader.GetLabelLoadError()) {
        ShowLoadError();
        return;
    }
    ShowItems(reader);
    if (reader.GetLabelVersionError()) {
        ui->ErrorLabel->setText(QString::fromLatin1(NewerFormatText));
        ui->ErrorWidget->show();
    } else {
        ui->ErrorWidget->hide();
    }
    // Undoes the disabling that ShowLoadError may have done on an earlier activation.
    ui->DeviceBox->setEnabled(true);
}

void DeviceTab::ShowItems(ELabelReader& reader)
{
    using Getter = std::wstring (ELabelReader::*)(bool*);
    // Each row ties a getter to its caption and field. The serial number and the line count return
    // other types, so they are handled after the loop.
    const struct {
        Getter get;
        QLabel* label;
        QLineEdit* value;
    } items[] = {{&ELabelReader::GetProductType, ui->ProducttypeLabel, ui->ProducttypeValue},
                 {&ELabelReader::GetElectronic, ui->ElectronicsLabel, ui->ElectronicsValue},
                 {&ELabelReader::GetExtendedProductType, ui->ExtProducttypeLabel, ui->ExtendedProducttypeValue},
                 {&ELabelReader::GetTeilungsperiode, ui->TeilungsperiodeLabel, ui->TeilungsperiodeValue},
                 {&ELabelReader::GetPerformance, ui->PerformanceLabel, ui->PerformanceValue},
                 {&ELabelReader::GetInterface, ui->InterfaceLabel, ui->InterfaceValue},
                 {&ELabelReader::GetInterfaceExtension, ui->AdditionalInterfaceLabel, ui->AdditionalInterfaceValue},
                 {&ELabelReader::GetReferenceMark, ui->ReferenceMarklabel, ui->ReferencemarkValue},
                 {&ELabelReader::GetResolution, ui->ResolutionLabel, ui->ResolutionValue},
                 {&ELabelReader::GetFunctionalSafety, ui->FunctionalSafetyLabel, ui->FunctionalSafetyValue}};
    bool ok = false;
    for (const auto& item : items) {
        const std::wstring text = (reader.*item.get)(&ok);
        ShowItem(item.label, item.value, QString::fromStdWString(text), ok);
    }

    // An unreadable packed area is thrown; it counts as a failed read.
    std::string serial;
    try {
        serial = reader.GetSerialNumber(&ok);
    } catch (const char* text) {
        qDebug() << "Serial number not readable:" << text;
        // Failing just this value keeps the line count below readable; letting the exception
        // through would make Activate report the whole label as not found.
        ok = false;
    }
    // Unlike the rows of the table, a failed serial number or line count stays visible and is only
    // disabled. The conversion from c_str() ends at the first zero byte.
    if (ok)
        ui->SerialnumberValue->setText(QString::fromLatin1(serial.c_str()));
    else
        ui->SerialnumberValue->setEnabled(false);

    const unsigned lines = reader.GetStrichzahl(&ok);
    if (ok)
        ui->StrichzahlValue->setText(QString::number(lines));
    else
        ui->StrichzahlValue->setEnabled(false);
}

void DeviceTab::ShowItem(QLabel* label, QLineEdit* value, const QString& text, bool ok)
{
    value->setText(text);
    label->setVisible(ok);
    value->setVisible(ok);
    if (!ok)
        value->setEnabled(false);
}

void DeviceTab::ShowLoadError()
{
    ui->ErrorLabel->setText(QString::fromLatin1(NotFoundText));
    ui->ErrorWidget->show();
    ui->DeviceBox->setEnabled(false);
}
