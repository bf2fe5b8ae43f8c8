#include "RecordDialog.h"

#include "ui_RecordDialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace {

const char* const FolderKey = "PrefStorage";
const char* const RecordFilter = "Vantora Record (*.vtr)";
const char* const Extension = ".vtr";

QSettings Settings()
{
    return QSettings(QStringLiteral("Kelvo Gmbh"), QStringLiteral("Vantora"));
}

bool Unfit(QChar c)
{
    const ushort code = c.unicode();
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xFF || QStringLiteral("/\\:*?\"<>|").contains(c);
}

} // namespace

RecordDialog::RecordDialog(const QString& deviceName, QWidget* parent)
    : QDialog(parent), m_parameterNames{"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"}, ui(new Ui::RecordDialog)
{
    ui->setupUi(this);

    const QDateTime now = QDateTime::currentDateTime();
    const QString fileName = FileNameSafe(deviceName) + QLatin1Char('_') + now.toString(QStringLiteral("dd.MM.yy")) +
                             QLatin1Char('_') + now.toString(QStringLiteral("hh.mm")) + QLatin1String(Extension);
    QString folder;
    if (Settings().contains(QLatin1String(FolderKey))) {
        folder = StoredFolder();
    } else {
        const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty() && !documents.first().isEmpty())
            folder = documents.first() + QStringLiteral("/Vantora");
    }
    // Without any folder the name alone is proposed, not a file in the root.
    ui->RecordLocationValue->setText(folder.isEmpty() ? fileName : folder + QLatin1Char('/') + fileName);
}

RecordDialog::~RecordDialog()
{
    delete ui;
}

QString RecordDialog::FileNameSafe(const QString& deviceName)
{
    QString safe = deviceName;
    for (QChar& c : safe)
        if (Unfit(c))
            c = QLatin1Char('_');
    return safe;
}

int RecordDialog::GetMode() const
{
    return m_mode;
}

QString RecordDialog::GetFilePath() const
{
    if (m_mode == Record)
        return ui->RecordLocationValue->text();
    if (m_mode == Replay)
        return ui->ReplayLocationValue->text();
    return QString();
}

std::vector<std::string> RecordDialog::GetParameterNames() const
{
    return m_parameterNames;
}

QString RecordDialog::StoredFolder() const
{
    return Settings().value(QLatin1String(FolderKey)).toString();
}

void RecordDialog::StoreFolder(const QString& filePath)
{
    Settings().setValue(QLatin1String(FolderKey), QFileInfo(filePath).absolutePath());
}

void RecordDialog::on_RecordLocationValue_editingFinished()
{
    const QString text = ui->RecordLocationValue->text();
    if (!text.endsWith(QLatin1String(Extension)))
        ui->RecordLocationValue->setText(text + QLatin1String(Extension));
}

void RecordDialog::on_BrowseButton_clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Record file name and location"),
                                                      StoredFolder(), QLatin1String(RecordFilter));
    if (!path.isEmpty())
        ui->RecordLocationValue->setText(path);
}

void RecordDialog::on_BrowseRecordingButton_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Location of record file"), StoredFolder(),
                                                      QLatin1String(RecordFilter));
    if (!path.isEmpty())
        ui->ReplayLocationValue->setText(path);
}

bool RecordDialog::ConfirmReplace(const QString& filePath)
{
    const QFileInfo info(filePath);
    if (!info.isFile() || info.size() == 0)
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Replace recording?"),
                    QStringLiteral("The file\n%1\nalready exists and is not empty. Replace its content with the new "
                                   "recording?")
                        .arg(QDir::toNativeSeparators(info.absoluteFilePath())),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void RecordDialog::on_StartButton_clicked()
{
    const QString path = ui->RecordLocationValue->text();
    if (path.isEmpty())
        return;

    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        QMessageBox::critical(this, QStringLiteral("Invalid folder"),
                              QStringLiteral("Vantora was unable to find/create the specified folder:\n") + folder +
                                  QLatin1Char('.'));
        return;
    }
    if (info.fileName().contains(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")))) {
        QMessageBox::critical(this, QStringLiteral("Invalid filename"),
                              QStringLiteral("The filename contains one or more invalid characters (/  : * ? \" < > |)."));
        return;
    }
    if (!ConfirmReplace(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QMessageBox::critical(this, QStringLiteral("No write access"),
                              QStringLiteral("Vantora was unable to gain write access to specified file"));
        return;
    }
    file.close();

    StoreFolder(path);
    m_mode = Record;
    accept();
}

void RecordDialog::on_LoadButton_clicked()
{
    const QString path = ui->ReplayLocationValue->text();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, QStringLiteral("No read access"),
                              QStringLiteral("Vantora was unable to gain read access to the specified record file"));
        return;
    }
    file.close();

    StoreFolder(path);
    m_mode = Replay;
    accept();
}
