// The reload worker of the register and EEPROM tabs: its progress bar
// against the values it hands over.
#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"

#include "BackgroundReload.h"
#include "DeviceManager.h"

#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

class BackgroundReloadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BenchSession::Connect("rdx")); }
    void TearDown() override { DeviceManager::DeleteInstance(); }
};

// Each value handed over moves the bar by one, right after it: the bar shows
// how many values the tab has, and it is full before the reload ends and
// the dialog goes. The reads take long enough for the dialog to show.
TEST_F(BackgroundReloadTest, TheBarCountsTheValuesHandedOver)
{
    QWidget owner;
    owner.show();
    BackgroundReload reload(&owner, QStringLiteral("Reload"), QStringLiteral("Reading ..."));
    QStringList names;
    for (int i = 0; i < 30; ++i)
        names << QStringLiteral("P%1").arg(i);

    std::vector<std::string> events;
    QPointer<QProgressBar> bar;
    bool finished = false, complete = false, shown = false;
    int shownAt = -1, valuesWhenShown = -1, values = 0;
    QObject::connect(&reload, &BackgroundReload::ValueRead, [&](int index, const QVariant& value) {
        events.push_back("value " + std::to_string(index));
        EXPECT_EQ(value.toInt(), 100 + index);
        ++values;
    });
    QObject::connect(&reload, &BackgroundReload::Finished, [&](bool all) {
        events.push_back("finished");
        finished = true;
        complete = all;
    });

    ASSERT_TRUE(reload.Start(DeviceManager::Instance()->GetSensor(), names, [&names](Sensor&, const QString& name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return QVariant(100 + names.indexOf(name));
    }));
    auto* dialog = owner.findChild<QProgressDialog*>();
    ASSERT_NE(dialog, nullptr);
    bar = dialog->findChild<QProgressBar*>();
    ASSERT_FALSE(bar.isNull());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 30);
    EXPECT_EQ(bar->value(), 0);
    QObject::connect(bar.data(), &QProgressBar::valueChanged,
                     [&](int v) { events.push_back("bar " + std::to_string(v)); });

    ASSERT_TRUE(BenchSession::WaitUntil([&] {
        if (!shown && dialog && dialog->isVisible()) {
            shown = true;
            shownAt = bar->value();
            valuesWhenShown = values;
        }
        return finished;
    }, 10000));
    EXPECT_TRUE(complete);
    EXPECT_TRUE(shown) << "750 ms of reads show the dialog";
    EXPECT_EQ(shownAt, valuesWhenShown);

    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) {
        expected.push_back("value " + std::to_string(i));
        expected.push_back("bar " + std::to_string(i + 1));
    }
    expected.push_back("finished");
    EXPECT_EQ(events, expected);
    BenchSession::Spin(20);
    EXPECT_EQ(owner.findChild<QProgressDialog*>(), nullptr) << "the dialog goes with the reload";
}

} // namespace
