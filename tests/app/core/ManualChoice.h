#pragma once

#include "ManualSelectDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

// Answers the next manual system choice dialog as a user would: picks the
// combo entry `index` and presses OK, or presses Cancel for index -1.
// counter, when given, is incremented for every dialog answered.
inline void AnswerManualChoice(int index, int* counter = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(1);
    int triesLeft = 5000;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, index, counter, triesLeft]() mutable {
        auto* dialog = qobject_cast<ManualSelectDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (--triesLeft <= 0)
                timer->deleteLater();
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (counter)
            ++*counter;
        if (index < 0) {
            dialog->findChild<QPushButton*>("pushButton_2")->click();
        } else {
            dialog->findChild<QComboBox*>("TypeBox")->setCurrentIndex(index);
            dialog->findChild<QPushButton*>("pushButton")->click();
        }
    });
    timer->start();
}
