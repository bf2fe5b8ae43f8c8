#pragma once

#include "CoreExport.h"

#include <QDialog>
#include <QString>

namespace Ui {
class ManualSelectDialog;
}

// Asks the user for the system type when the electronic label cannot tell.
// The last choice is kept in the settings ("ManualSelect"/"type").
class VANTORA_CORE_EXPORT ManualSelectDialog : public QDialog {
    Q_OBJECT

public:
    explicit ManualSelectDialog(QWidget* parent = nullptr);
    ~ManualSelectDialog() override;

    // "RDX/TSX", "RDXA/TSXA", "DVX", or empty while "Select Type" is chosen.
    QString GetSelectedType() const;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Ui::ManualSelectDialog* ui;
};
