#pragma once

// A QApplication for tests that show widgets, and settings kept away from the
// user's: included once per test program.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

class CoreTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        m_settings = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings->path());
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        // A modal dialog that nobody answers would hang the test: one that is
        // still open after two watchdog ticks fails the test and is closed.
        m_watchdog = std::make_unique<QTimer>();
        m_watchdog->setInterval(3000);
        QObject::connect(m_watchdog.get(), &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog && dialog == m_lastDialog) {
                ADD_FAILURE() << "a dialog was left unanswered: " << dialog->windowTitle().toStdString();
                dialog->reject();
            }
            m_lastDialog = dialog;
        });
        m_watchdog->start();
    }
    void TearDown() override
    {
        m_watchdog.reset();
        m_application.reset();
        m_settings.reset();
    }

private:
    int m_argc = 1;
    char m_name[16] = "core_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QTemporaryDir> m_settings;
    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<QTimer> m_watchdog;
    QPointer<QDialog> m_lastDialog;
};

static ::testing::Environment* const coreTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new CoreTestEnvironment);
