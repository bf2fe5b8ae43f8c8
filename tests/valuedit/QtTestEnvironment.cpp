// One QApplication for the whole test program, created before the first test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

namespace
{
class QtTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A platform chosen outside stays in force; otherwise offscreen needs no display.
        // QApplication picks its platform in the constructor, so this must come first.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = new QApplication(m_argc, m_argv);
    }

    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    // QApplication goes on using argc and argv, so both must outlive it.
    int m_argc = 1;
    char m_name[16] = "valuedit_tests";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_app = nullptr;
};

::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);
} // namespace
