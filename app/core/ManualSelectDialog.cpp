/*
 * Fills the combo box from Items row by row, so one index links the shown text, the returned type
 * and the stored choice. The constructor restores that index and the destructor stores it, after a
 * cancel too.
 */
#include "ManualSelectDialog.h"

#include "ui_ManualSelectDialog.h"

#include <QLineEdit>
#include <QSettings>

namespace {

struct TypeItem {
    const char* text;
    const char* type;
};

// Row 0 must remain the placeholder, and reordering the rows would give stored indexes another
// meaning.
const TypeItem Items[] = {
    {"Select Type", ""},
    {"RDX/TSX (Incremental measuring system. Analog interface (1 Vpp, TTL).)", "RDX/TSX"},
    {"RDXA/TSXA (Absolute measuring system. Digital interface (Endat, BissC, SSI, Fanuc, ...).)", "RDXA/TSXA"},
    {"DVX (Incremental dual head measuring system. Analog interface (1 Vpp, TTL)", "DVX"},
};

} // namespace

ManualSelectDialog::ManualSelectDialog(QWidget* parent) : QDialog(parent), ui(new Ui::ManualSelectDialog)
{
    ui->setupUi(this);
    // lineEdit() is null unless the combo box is editable, so the form must keep it so; read-only
    // then stops free typing.
    ui->TypeBox->lineEdit()->setReadOnly(true);
    ui->TypeBox->lineEdit()->setAlignment(Qt::AlignCenter);
    for (const TypeItem& item : Items)
        ui->TypeBox->addItem(QString::fromLatin1(item.text));
    for (int i = 0; i < ui->TypeBox->count(); ++i)
        ui->TypeBox->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);

    QSettings settings(QStringLiteral("Kelvo Gmbh"), QStringLiteral("Vantora"));
    settings.beginGroup(QStringLiteral("ManualSelect"));
    bool ok = false;
    const int last = settings.value(QStringLiteral("type"), -1).toInt(&ok);
    // A missing, non-numeric or out-of-range setting falls back to the placeholder.
    if (ok && last >= 0 && last < ui->TypeBox->count())
        ui->TypeBox->setCurrentIndex(last);
    else
        ui->TypeBox->setCurrentIndex(0);
}

ManualSelectDialog::~ManualSelectDialog()
{
    QSettings settings(QStringLiteral("Kelvo Gmbh"), QStringLiteral("Vantora"));
    settings.beginGroup(QStringLiteral("ManualSelect"));
    settings.setValue(QStringLiteral("type"), ui->TypeBox->currentIndex());
    delete ui;
}

QString ManualSelectDialog::GetSelectedType() const
{
    const int index = ui->TypeBox->currentIndex();
    if (index < 0 || index >= static_cast<int>(sizeof(Items) / sizeof(Items[0])))
        return QString();
    return QString::fromLatin1(Items[index].type);
}

void ManualSelectDialog::on_pushButton_clicked()
{
    // On the placeholder the click does nothing and the dialog stays open.
    if (ui->TypeBox->currentIndex() != 0)
        accept();
}

void ManualSelectDialog::on_pushButton_2_clicked()
{
    reject();
}
