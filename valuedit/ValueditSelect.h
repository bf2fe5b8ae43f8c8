#pragma once

#include "DisplayMode.h"
#include "ValueditExport.h"

#include <QFrame>

namespace Ui
{
class ValueditSelect;
}

// A row of five flat buttons that switches every connected value field to one
// display mode. Keeps no state: each click just emits DisplayChanged.
class VALUEDIT_EXPORT ValueditSelect : public QFrame
{
    Q_OBJECT

public:
    explicit ValueditSelect(QWidget* parent = nullptr);
    virtual ~ValueditSelect();

signals:
    void DisplayChanged(DisplayMode mode);

private slots:
    void on_SelectBinary_clicked();
    void on_SelectDecimal_clicked();
    void on_SelectHex_clicked();
    void on_SelectDegree_clicked();
    void on_SelectUm_clicked();

private:
    Ui::ValueditSelect* m_ui;
};
