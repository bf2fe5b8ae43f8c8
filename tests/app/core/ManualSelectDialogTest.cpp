/*
 * Checks how the manual system choice dialog and the stored setting ManualSelect/type act on each
 * other. The tests write the setting, build a dialog, drive its combo box and buttons by object
 * name, and read the outcome from the dialog or from the setting. Because the setting outlives a
 * dialog, each test stores a starting value before it builds its first one.
 */
#include "CoreTestEnvironment.h"
#include "ManualSelectDialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QSettings>

namespace {

void StoreChoice(const QVariant& value)
{
    QSettings settings("Kelvo Gmbh", "Vantora");
    settings.setValue("ManualSelect/type", value);
}

// The default -99 is no combo index, so a missing key cannot pass for a stored choice.
int StoredChoice()
{
    return QSettings("Kelvo Gmbh", "Vantora").value("ManualSelect/type", -99).toInt();
}

struct RestoreCase {
    QVariant stored;
    int index;
    const char* type;
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << "stored " << c.stored.toString().toStdString(); }

class ManualSelectRestore : public ::testing::TestWithParam<RestoreCase> {};

} // namespace

TEST_P(ManualSelectRestore, PreselectsTheLastValidChoice)
{
    StoreChoice(GetParam().stored);
    ManualSelectDialog dialog;
    EXPECT_EQ(dialog.findChild<QComboBox*>("TypeBox")->currentIndex(), GetParam().index);
    EXPECT_EQ(dialog.GetSelectedType(), GetParam().type);
}

// The combo has the indexes 0 to 3, so 7 and -1 fall back to entry 0, whose type is the empty
// string; so does text that is not a number.
INSTANTIATE_TEST_SUITE_P(Stored, ManualSelectRestore,
                         ::testing::Values(RestoreCase{2, 2, "RDXA/TSXA"}, RestoreCase{1, 1, "RDX/TSX"},
                                           RestoreCase{3, 3, "DVX"}, RestoreCase{7, 0, ""},
                                           RestoreCase{-1, 0, ""}, RestoreCase{"abc", 0, ""}));

TEST(ManualSelectDialog, FormAndItems)
{
    StoreChoice(-1);
    ManualSelectDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Manual system selection");
    EXPECT_EQ(dialog.size(), QSize(500, 200));
    auto* box = dialog.findChild<QComboBox*>("TypeBox");
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->itemText(0), "Select Type");
    EXPECT_TRUE(box->itemText(3).startsWith("DVX (Incremental dual head"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("pushButton")->text(), "OK");
    EXPECT_EQ(dialog.findChild<QPushButton*>("pushButton_2")->text(), "Cancel");
}

TEST(ManualSelectDialog, OkNeedsATypeAndCancelStillStoresTheChoice)
{
    StoreChoice(0);
    {
        ManualSelectDialog dialog;
        dialog.show();
        dialog.findChild<QPushButton*>("pushButton")->click();
        EXPECT_TRUE(dialog.isVisible()) << "OK with \"Select Type\" keeps the dialog open";
        dialog.findChild<QComboBox*>("TypeBox")->setCurrentIndex(3);
        dialog.findChild<QPushButton*>("pushButton_2")->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // Cancel stored index 3, so the next dialog starts on DVX and its OK is accepted without
    // touching the combo.
    EXPECT_EQ(StoredChoice(), 3);
    {
        ManualSelectDialog dialog;
        dialog.show();
        dialog.findChild<QPushButton*>("pushButton")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.GetSelectedType(), "DVX");
    }
}
