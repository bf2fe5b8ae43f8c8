#pragma once

#include "CoreExport.h"

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

namespace Ui {
class RecordDialog;
}

// Asks where a new recording goes or which recording to replay. It checks the
// path, remembers the folder ("PrefStorage") and records or loads nothing itself.
class VANTORA_CORE_EXPORT RecordDialog : public QDialog {
    Q_OBJECT

public:
    enum Mode { Cancelled = 0, Record = 1, Replay = 2 };

    RecordDialog(const QString& deviceName, QWidget* parent = nullptr);
    ~RecordDialog() override;

    int GetMode() const;
    QString GetFilePath() const;
    std::vector<std::string> GetParameterNames() const;

    // The device name with every character that cannot stand in a file name
    // (control bytes, 0xFF and / \ : * ? " < > |) replaced by '_'.
    static QString FileNameSafe(const QString& deviceName);

private slots:
    void on_BrowseButton_clicked();
    void on_StartButton_clicked();
    void on_RecordLocationValue_editingFinished();
    void on_LoadButton_clicked();
    void on_BrowseRecordingButton_clicked();

private:
    QString StoredFolder() const;
    void StoreFolder(const QString& filePath);
    bool ConfirmReplace(const QString& filePath);

    int m_mode = Cancelled;
    std::vector<std::string> m_parameterNames;
    Ui::RecordDialog* ui;
};
