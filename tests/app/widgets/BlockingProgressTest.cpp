#include "app/core/CoreTestEnvironment.h"
#include "BlockingProgress.h"
#include "BusyCursor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

// Device work that cannot be broken off: the dialog stays up whatever the
// user tries, until its owner hides it.
TEST(BlockingProgress, NeitherClosingNorEscapeTakesItAway)
{
    QWidget owner;
    owner.show();
    auto* progress = new BlockingProgress(&owner, QStringLiteral("Set segment"), QStringLiteral("Writing ..."), 7);
    bool canceled = false;
    QObject::connect(progress, &QProgressDialog::canceled, [&canceled] { canceled = true; });
    progress->show();
    QCoreApplication::processEvents();

    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Set segment"));
    EXPECT_EQ(progress->labelText(), QStringLiteral("Writing ..."));
    EXPECT_TRUE(progress->findChildren<QPushButton*>().isEmpty()) << "no cancel button";
    EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
    ASSERT_NE(progress->Bar(), nullptr);
    EXPECT_EQ(progress->Bar()->maximum(), 7);

    EXPECT_FALSE(progress->close());
    QTest::keyClick(progress, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(canceled);

    // A worker's queued steps reach the bar, and the last one does not close it.
    QMetaObject::invokeMethod(progress->Bar(), "setValue", Qt::QueuedConnection, Q_ARG(int, 7));
    QCoreApplication::processEvents();
    EXPECT_EQ(progress->Bar()->value(), 7);
    EXPECT_TRUE(progress->isVisible());
    delete progress;
}

TEST(BusyCursor, ShowsTheWaitCursorForItsScope)
{
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        BusyCursor busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
