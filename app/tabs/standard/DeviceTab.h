#pragma once

#include "Notifytab.h"

class ELabelReader;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QLabel;
class QLineEdit;

namespace Ui {
class DeviceTab;
}

// What the electronic label in the measuring head says about the encoder.
// The label is read again every time the tab becomes the current one; an
// unreadable or newer label shows the error panel above the fields.
class DeviceTab : public Notifytab {
    Q_OBJECT

public:
    explicit DeviceTab(QWidget* parent = nullptr);
    ~DeviceTab() override;

    void Activate() override;
    void Deactivate() override;

private:
    void ReadLabel();
    void ShowItems(ELabelReader& reader);
    void ShowLoadError();
    static void ShowItem(QLabel* label, QLineEdit* value, const QString& text, bool ok);

    Ui::DeviceTab* ui;
    QGraphicsScene* m_scene;
    QGraphicsPixmapItem* m_warningSign;
};
