#pragma once

#include "WidgetsExport.h"

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

// A translucent panel over a disabled plot's canvas: a white box with the
// warning sign and a message in the middle.
class VANTORA_WIDGETS_EXPORT PlotOverlay : public QWidget {
public:
    // Where the box, the sign and the message go, relative to the panel's
    // centre (its integer half width and height).
    struct Layout {
        QRect box;
        QRect sign;
        QRect message;
        QString text;
    };

protected:
    PlotOverlay(const Layout& layout, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;

private:
    Layout m_layout;
    QPixmap m_pixmap; // null while the image resource is missing
};
