#pragma once

#include "WidgetsExport.h"

#include <QPixmap>
#include <QWidget>

// The translucent warning panel over a disabled oscilloscope's canvas.
class VANTORA_WIDGETS_EXPORT Overlay : public QWidget {
public:
    explicit Overlay(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap; // null while the image resource is missing
};
