#pragma once

#include "WidgetsExport.h"

#include <QProgressDialog>

class QProgressBar;

// An application-modal progress dialog for device work that cannot be
// broken off: no cancel button, and neither closing nor Escape takes it
// away. It stays until its owner hides it. Its bar counts 0 to steps; a
// worker moves it by invoking the bar's setValue with a queued call.
class VANTORA_WIDGETS_EXPORT BlockingProgress : public QProgressDialog {
    Q_OBJECT

public:
    BlockingProgress(QWidget* parent, const QString& title, const QString& text, int steps);

    QProgressBar* Bar() const { return m_bar; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* m_bar;
};
