/*
 * Sets up a modal progress dialog that the user cannot dismiss, by removing its cancel button and
 * swallowing close events and the Escape key.
 */
#include "BlockingProgress.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>

BlockingProgress::BlockingProgress(QWidget* parent, const QString& title, const QString& text, int steps)
    : QProgressDialog(parent), m_bar(new QProgressBar(this))
{
    m_bar->setRange(0, steps);
    m_bar->setValue(0);
    setBar(m_bar);
    setCancelButton(nullptr);
    setWindowTitle(title);
    setLabelText(text);
    setWindowModality(Qt::ApplicationModal);
    // Otherwise QProgressDialog would reset and hide itself on reaching its maximum.
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
}

void BlockingProgress::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

void BlockingProgress::keyPressEvent(QKeyEvent* event)
{
    // Passed on, Escape would reject the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QProgressDialog::keyPressEvent(event);
}
