#pragma once

#include "ManualSelectDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Answers the next manual system choice dialog as a user would: picks the
// combo entry `index` and presses OK, or presses Cancel for index -1.
// counter, when given, is incremented for every dialog answered; first,
// when given, runs while the dialog is open, before it is answered.
inline void AnswerManualChoice(int index, int* counter = nullptr, std::function<void()> first = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(1);
    int triesLeft = 5000;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, index, counter, triesLeft, first]() mutable {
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
        if (first)
            first();
        if (index < 0) {
            dialog->findChild<QPushButton*>("pushButton_2")->click();
        } else {
            dialog->findChild<QComboBox*>("TypeBox")->setCurrentIndex(index);
            dialog->findChild<QPushButton*>("pushButton")->click();
        }
    });
    timer->start();
}
