#pragma once

#include "WidgetsExport.h"

#include <QPixmap>
#include <QWidget>

// The translucent panel over a disabled linear graph's canvas.
class VANTORA_WIDGETS_EXPORT LinearOverlay : public QWidget {
public:
    explicit LinearOverlay(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap; // null while the image resource is missing
};
