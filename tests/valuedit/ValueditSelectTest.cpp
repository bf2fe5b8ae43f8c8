/*
 * Clicks the real selector buttons and checks what the selector emits and what connected Valuedit
 * fields then show. One test takes the selector alone and pins its layout, sizes, modes and
 * signatures. The SelectorWindow tests start with three fields that hold 1000 and were connected
 * in SetUp: a press runs from the button through DisplayChanged to each field's SwitchToMode, and
 * the result is read back from the line edit.
 */
#include "Valuedit.h"
#include "ValueditSelect.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

namespace
{
QPushButton* Button(const QObject& owner, const char* name)
{
    return owner.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Finds the inner line edit by object name, so that child must stay named LineEdit.
QString Text(const Valuedit& field)
{
    return field.findChild<QLineEdit*>(QStringLiteral("LineEdit"))->text();
}

TEST(ValueditSelect, ButtonsEmitTheirModeInOrder)
{
    struct
    {
        const char* name;
        const char* text;
        DisplayMode mode;
        int width;
    } const buttons[] = {
        {"SelectBinary", "B", Bin, 20},
        {"SelectDecimal", "D", Dec, 20},
        {"SelectHex", "H", Hex, 20},
        {"SelectUm", "\xc2\xb5m", Mu, 25},
        {"SelectDegree", "", Deg, 20},
    };
    ValueditSelect select;
    EXPECT_EQ(select.objectName(), QStringLiteral("ValueditSelect"));
    QSignalSpy spy(&select, &ValueditSelect::DisplayChanged);
    auto* layout = qobject_cast<QHBoxLayout*>(select.layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 5);

    for (int i = 0; i < 5; ++i)
    {
        QPushButton* button = Button(select, buttons[i].name);
        ASSERT_NE(button, nullptr) << buttons[i].name;
        EXPECT_EQ(layout->itemAt(i)->widget(), button) << buttons[i].name;
        EXPECT_EQ(button->text(), QString::fromUtf8(buttons[i].text));
        EXPECT_TRUE(button->isFlat());
        EXPECT_EQ(button->minimumSize(), QSize(buttons[i].width, 20));
        EXPECT_EQ(button->maximumSize(), QSize(buttons[i].width, 20));
        button->click();
        // Stops unless the click added exactly one signal, because the next line reads entry i of
        // the spy.
        ASSERT_EQ(spy.count(), i + 1);
        EXPECT_EQ(spy.at(i).at(0).value<DisplayMode>(), buttons[i].mode) << buttons[i].name;
    }
    EXPECT_FALSE(Button(select, "SelectDegree")->icon().isNull());

    const char* const methods[] = {"DisplayChanged(DisplayMode)", "on_SelectBinary_clicked()",
                                   "on_SelectDecimal_clicked()", "on_SelectHex_clicked()",
                                   "on_SelectDegree_clicked()", "on_SelectUm_clicked()"};
    // methodOffset() skips inherited methods. The list fixes names and order; string-based
    // connects depend on the exact signatures.
    const QMetaObject* mo = select.metaObject();
    ASSERT_EQ(mo->methodCount() - mo->methodOffset(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mo->method(mo->methodOffset() + i).methodSignature(), QByteArray(methods[i]));
}

// A window with a plain, an angle and a linear field, connected the way the
// program does it: by signature strings, to every field found below the window.
class SelectorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        select = new ValueditSelect(&window);
        plain = new Valuedit(&window);
        angle = new Valuedit(&window);
        angle->SetAngleParameters(1000, 4);
        auto* inner = new QWidget(&window);
        linear = new Valuedit(inner);
        linear->SetLinearParameters(0, 4000);
        for (Valuedit* field : window.findChildren<Valuedit*>())
        {
            field->SetUInt(1000);
            // The leading 2 and 1 are the codes that SIGNAL() and SLOT() put before a signature;
            // the connect needs them.
            ASSERT_TRUE(QObject::connect(select, "2DisplayChanged(DisplayMode)", field,
                                         "1SwitchToMode(DisplayMode)", Qt::AutoConnection));
        }
    }

    void Press(const char* name) { Button(*select, name)->click(); }

    // Owns the selector and the fields as Qt children, so the raw pointers below need no delete.
    QWidget window;
    ValueditSelect* select = nullptr;
    Valuedit* plain = nullptr;
    Valuedit* angle = nullptr;
    Valuedit* linear = nullptr;
};

// Rows run in sequence on the same fields, and a field without the mode keeps its last text. In
// the third row SelectUm leaves the angle field at 1000 * 360 / (1000 * 4) = 90.00 degrees, while
// the linear one moves to 1000 * 1000 / 4000 = 250.00.
TEST_F(SelectorWindow, SwitchesEveryFieldThatHasTheMode)
{
    struct
    {
        const char* button;
        const char* plain;
        const char* angle;
        const char* linear;
    } const presses[] = {
        {"SelectHex", "3 e8", "3 e8", "3 e8"},
        {"SelectDegree", "3 e8", "90.00\xc2\xb0", "3 e8"},
        {"SelectUm", "3 e8", "90.00\xc2\xb0", "250.00 \xc2\xb5m"},
        {"SelectBinary", "11 1110 1000", "11 1110 1000", "11 1110 1000"},
        {"SelectUm", "11 1110 1000", "11 1110 1000", "250.00 \xc2\xb5m"},
        {"SelectDecimal", "1 000", "1 000", "1 000"},
    };
    for (const auto& p : presses)
    {
        Press(p.button);
        EXPECT_EQ(Text(*plain), QString::fromUtf8(p.plain)) << p.button;
        EXPECT_EQ(Text(*angle), QString::fromUtf8(p.angle)) << p.button;
        EXPECT_EQ(Text(*linear), QString::fromUtf8(p.linear)) << p.button;
    }
}

TEST_F(SelectorWindow, SecondPressEmitsButRedrawsNothing)
{
    // Pressed before the spies exist, so the real switch to Hex is not counted.
    Press("SelectHex");
    QSignalSpy selectSpy(select, &ValueditSelect::DisplayChanged);
    std::vector<std::unique_ptr<QSignalSpy>> fieldSpies;
    for (Valuedit* field : {plain, angle, linear})
        fieldSpies.push_back(std::make_unique<QSignalSpy>(field, &Valuedit::DataChanged));

    Press("SelectHex");
    EXPECT_EQ(selectSpy.count(), 1);
    for (const auto& spy : fieldSpies)
        EXPECT_EQ(spy->count(), 0);
}

TEST_F(SelectorWindow, FieldCreatedLaterIsNotConnected)
{
    // Created after SetUp made the connections, so it stays decimal. As a local it is destroyed
    // before window and leaves its child list, so it is not deleted twice.
    Valuedit late(&window);
    late.SetUInt(1000);
    Press("SelectHex");
    EXPECT_EQ(Text(*plain), QStringLiteral("3 e8"));
    EXPECT_EQ(Text(late), QStringLiteral("1 000"));
}
} // namespace
