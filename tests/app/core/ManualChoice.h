#pragma once

#include "ManualSelectDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

// Answers the next manual system choice dialog as a user would: picks the
// combo entry `index` and presses OK, or presses Cancel for index -1.
// counter, when given, is incremented for every dialog answered.
inline void AnswerManualChoice(int index, int* counter = nullptr)
{
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [index, counter, attempt](int triesLeft) {
        auto* dialog = qobject_cast<ManualSelectDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (triesLeft > 0)
                QTimer::singleShot(1, [attempt, triesLeft] { (*attempt)(triesLeft - 1); });
            return;
        }
        if (counter)
            ++*counter;
        if (index < 0) {
            dialog->findChild<QPushButton*>("pushButton_2")->click();
        } else {
            dialog->findChild<QComboBox*>("TypeBox")->setCurrentIndex(index);
            dialog->findChild<QPushButton*>("pushButton")->click();
        }
    };
    QTimer::singleShot(0, [attempt] { (*attempt)(5000); });
}
