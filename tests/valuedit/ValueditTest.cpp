/*
 * Checks a single Valuedit: the text it shows, the label or icon on its button, and how often it
 * emits DataChanged. Two tables carry most cases. A TextCase row configures a new field, then
 * stores or clears values; a ModeCase row stores 1000, then performs one mode change or click. In
 * both, the signal spy is created after the setup, so only the steps under test are counted. The
 * remaining tests cover the getters, settings that wait for the next redraw, the form, the
 * meta-object and the icon resource.
 */
#include "Valuedit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{
const QString kMicro = QString(QChar(0x00B5));
const QString kDegree = QString(QChar(0x00B0));

// The tests read this straight after a setter without running the event loop in between, so on the
// GUI thread a redraw has to be finished when the setter returns.
QString Text(const Valuedit& field)
{
    return field.findChild<QLineEdit*>(QStringLiteral("LineEdit"))->text();
}

QPushButton* Button(const Valuedit& field)
{
    return field.findChild<QPushButton*>(QStringLiteral("DisplaySwitch"));
}

// Placeholders in expected texts: '~' stands for the degree sign, '%' for the micro sign.
QString Expand(const char* text)
{
    // Since both placeholders are replaced everywhere, an expected text cannot contain a literal
    // '~' or '%'.
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1Char('~'), kDegree);
    s.replace(QLatin1Char('%'), kMicro);
    return s;
}

enum class Op
{
    UInt,
    Int,
    Clear
};

struct Step
{
    Op op;
    // Wide enough for both -1 and 4294967295; RunSteps narrows it to the setter's type. Clear
    // ignores it.
    long long arg;
};

enum class Kind
{
    None,
    Angle,
    Linear
};

// The two numbers go to SetAngleParameters or SetLinearParameters in this order. With Kind::None
// neither setter is called and the numbers are unused.
struct Scale
{
    Kind kind;
    unsigned first;
    unsigned second;
};

struct TextCase
{
    const char* name;
    DisplayMode mode;
    Valuedit::AlignmentMode alignment;
    // Passed to SetBitLength one after the other, so the last one counts: {12, 0} ends without
    // padding. An empty list leaves the field's default.
    std::vector<unsigned> bitLengths;
    const char* postfix;
    Scale scale;
    std::vector<Step> steps;
    const char* text;
    // Signals expected from the steps alone, not from the configuration.
    int emits;
    const char* button; // "" when the button shows the angle icon
};

void Configure(Valuedit& field, const TextCase& c)
{
    for (unsigned n : c.bitLengths)
        field.SetBitLength(n);
    field.SetAlignment(c.alignment);
    field.SetPostfix(QString::fromUtf8(c.postfix));
    if (c.scale.kind == Kind::Angle)
        field.SetAngleParameters(c.scale.first, c.scale.second);
    else if (c.scale.kind == Kind::Linear)
        field.SetLinearParameters(c.scale.first, c.scale.second);
    // Comes after the scale, because a field ignores Deg without angle parameters and Mu without
    // linear ones.
    field.SwitchToMode(c.mode);
}

void RunSteps(Valuedit& field, const std::vector<Step>& steps)
{
    for (const Step& s : steps)
    {
        switch (s.op)
        {
        case Op::UInt: field.SetUInt(static_cast<unsigned>(s.arg)); break;
        case Op::Int: field.SetInt(static_cast<int>(s.arg)); break;
        case Op::Clear: field.Clear(); break;
        }
    }
}

const Scale kNone{Kind::None, 0, 0};
constexpr auto R = Valuedit::FromRight;
constexpr auto L = Valuedit::FromLeft;

// Digits are grouped by three in Dec, two in Hex and four in Bin, with the minus sign outside the
// groups. Angles are value * 360 / (first * second): 15 with 3600 and 1 gives 1.50. Lengths are
// value * 1000 / second, and first does not enter: -1 with 99 and 3 gives -333.33. A zero divisor
// shows n/a, still followed by the postfix. A field without a value differs from one holding 0, so
// the first zero emits. -1 and 4294967295 count as different values, which takes more than 32
// bits, and binary -1 fills 64 digits.
const TextCase kTextCases[] = {
    {"NewField", Dec, R, {}, "", kNone, {}, "", 0, "D"},
    {"FirstZeroEmits", Dec, R, {}, "", kNone, {{Op::UInt, 0}}, "0", 1, "D"},
    {"RepeatedZeroIsSilent", Dec, R, {}, "", kNone, {{Op::UInt, 0}, {Op::UInt, 0}}, "0", 1, "D"},
    {"MinusOneThenAllOnes", Dec, R, {}, "", kNone, {{Op::Int, -1}, {Op::UInt, 4294967295LL}}, "4 294 967 295", 2, "D"},
    {"SignedMinusOne", Dec, R, {}, "", kNone, {{Op::Int, -1}}, "-1", 1, "D"},
    {"DecFromRight", Dec, R, {}, "", kNone, {{Op::UInt, 1234567}}, "1 234 567", 1, "D"},
    {"DecNegativeFromRight", Dec, R, {}, "", kNone, {{Op::Int, -1234567}}, "-1 234 567", 1, "D"},
    {"DecNegativeOneGroup", Dec, R, {}, "", kNone, {{Op::Int, -123}}, "-123", 1, "D"},
    {"DecFromLeft", Dec, L, {}, "", kNone, {{Op::UInt, 1234567}}, "123 456 7", 1, "D"},
    {"DecNegativeFromLeft", Dec, L, {}, "", kNone, {{Op::Int, -1234567}}, "-123 456 7", 1, "D"},
    {"NonZeroAlignmentIsFromLeft", Dec, static_cast<Valuedit::AlignmentMode>(7), {}, "", kNone, {{Op::UInt, 1234567}}, "123 456 7", 1, "D"},
    {"BinPadded", Bin, R, {12}, "", kNone, {{Op::UInt, 5}}, "0000 0000 0101", 1, "B"},
    {"BinPadReset", Bin, R, {12, 0}, "", kNone, {{Op::UInt, 5}}, "101", 1, "B"},
    {"BinWiderThanPad", Bin, R, {4}, "", kNone, {{Op::UInt, 0x1f}}, "1 1111", 1, "B"},
    {"BinPadBeyondDigits", Bin, R, {4294967295u}, "", kNone, {{Op::UInt, 5}},
     "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0101", 1, "B"},
    {"BinMinusOne", Bin, R, {}, "", kNone, {{Op::Int, -1}},
     "1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 1111", 1, "B"},
    {"HexFromRight", Hex, R, {}, "", kNone, {{Op::UInt, 0x1abcd}}, "1 ab cd", 1, "H"},
    {"HexFromLeft", Hex, L, {}, "", kNone, {{Op::UInt, 0x1abcd}}, "1a bc d", 1, "H"},
    {"HexMinusOne", Hex, R, {}, "", kNone, {{Op::Int, -1}}, "ff ff ff ff ff ff ff ff", 1, "H"},
    {"HexIgnoresBitLength", Hex, R, {16}, "", kNone, {{Op::UInt, 0xab}}, "ab", 1, "H"},
    {"DecPostfix", Dec, R, {}, "mm", kNone, {{Op::UInt, 1234}}, "1 234mm", 1, "D"},
    {"Angle", Deg, R, {}, "", {Kind::Angle, 1000, 4}, {{Op::UInt, 1000}}, "90.00~", 1, ""},
    {"AngleNegative", Deg, R, {}, "", {Kind::Angle, 1000, 4}, {{Op::Int, -1000}}, "-90.00~", 1, ""},
    {"AnglePostfix", Deg, R, {}, " abs", {Kind::Angle, 3600, 1}, {{Op::UInt, 15}}, "1.50~ abs", 1, ""},
    {"Linear", Mu, R, {}, "", {Kind::Linear, 0, 20}, {{Op::UInt, 3}}, "150.00 %m", 1, "%"},
    {"LinearPostfix", Mu, R, {}, "!", {Kind::Linear, 99, 3}, {{Op::Int, -1}}, "-333.33 %m!", 1, "%"},
    {"AngleZeroFirst", Deg, R, {}, "", {Kind::Angle, 0, 4}, {{Op::UInt, 5}}, "n/a", 1, ""},
    {"AngleZeroSecond", Deg, R, {}, "", {Kind::Angle, 1000, 0}, {{Op::UInt, 5}}, "n/a", 1, ""},
    {"AngleZeroTimesZero", Deg, R, {}, "x", {Kind::Angle, 0, 0}, {{Op::UInt, 0}}, "n/ax", 1, ""},
    {"LinearZeroSecond", Mu, R, {}, "", {Kind::Linear, 7, 0}, {{Op::UInt, 5}}, "n/a", 1, "%"},
    {"ClearEmpties", Hex, R, {}, "", kNone, {{Op::UInt, 5}, {Op::Clear, 0}}, "", 2, "H"},
    {"ClearWithoutValueIsSilent", Dec, R, {}, "", kNone, {{Op::Clear, 0}}, "", 0, "D"},
    {"ZeroAfterClearEmits", Dec, R, {}, "", kNone, {{Op::UInt, 5}, {Op::Clear, 0}, {Op::UInt, 0}}, "0", 3, "D"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes, so it must stay in the namespace of TextCase.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class ValueditText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ValueditText, ShowsTextAndEmits)
{
    const TextCase& c = GetParam();
    Valuedit field;
    Configure(field, c);
    // Created after Configure, so nothing emitted while the field is set up is counted.
    QSignalSpy spy(&field, &Valuedit::DataChanged);
    RunSteps(field, c.steps);

    EXPECT_EQ(Text(field), Expand(c.text));
    EXPECT_EQ(spy.count(), c.emits);
    EXPECT_EQ(Button(field)->text(), Expand(c.button));
    // An icon is expected just when the row gives an empty button text and at least one signal
    // came; a button with a letter must have none.
    EXPECT_EQ(Button(field)->icon().isNull(), std::string(c.button) != "" || spy.count() == 0);
}

// The row's name becomes part of the test name, so it must be unique in the table and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ValueditText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The field tells -1 from 4294967295, but both getters cut the value to its low 32 bits. Either
// input therefore reads as 4294967295 unsigned and as -1 signed.
TEST(Valuedit, GettersReturnLowWord)
{
    struct
    {
        Op op;
        long long arg;
        unsigned asUInt;
        int asInt;
    } const cases[] = {
        {Op::Int, -1, 4294967295u, -1},
        {Op::UInt, 4294967295LL, 4294967295u, -1},
        {Op::UInt, 0x80000000LL, 0x80000000u, static_cast<int>(0x80000000u)},
        {Op::Int, 12345, 12345u, 12345},
    };
    for (const auto& c : cases)
    {
        Valuedit field;
        RunSteps(field, {{c.op, c.arg}});
        EXPECT_EQ(field.GetUInt(), c.asUInt) << c.arg;
        EXPECT_EQ(field.GetInt(), c.asInt) << c.arg;
    }
}

// Mode changes: every case holds a value first, so a redraw is visible.
enum class Action
{
    SwitchHex,
    SwitchDec,
    SwitchBin,
    SwitchDeg,
    SwitchMu,
    ModeDeg,
    ModeMu,
    ModeDec,
    ModeInvalid,
    Click
};

struct ModeCase
{
    const char* name;
    Kind kind;
    DisplayMode start;
    Action action;
    const char* button;
    const char* text;
    int emits;
};

const ModeCase kModeCases[] = {
    {"PlainSwitchToDegIgnored", Kind::None, Dec, Action::SwitchDeg, "D", "1 000", 0},
    {"PlainModeDegIgnored", Kind::None, Dec, Action::ModeDeg, "D", "1 000", 0},
    {"PlainModeMuIgnored", Kind::None, Hex, Action::ModeMu, "H", "3 e8", 0},
    {"PlainSwitchToMuIgnored", Kind::None, Hex, Action::SwitchMu, "H", "3 e8", 0},
    {"InvalidModeIgnored", Kind::Angle, Hex, Action::ModeInvalid, "H", "3 e8", 0},
    {"SameModeIsSilent", Kind::None, Dec, Action::ModeDec, "D", "1 000", 0},
    {"SwitchToBin", Kind::None, Dec, Action::SwitchBin, "B", "11 1110 1000", 1},
    {"SwitchToHex", Kind::None, Bin, Action::SwitchHex, "H", "3 e8", 1},
    {"SwitchToDec", Kind::None, Hex, Action::SwitchDec, "D", "1 000", 1},
    {"AngleModeDeg", Kind::Angle, Dec, Action::ModeDeg, "", "90.00~", 1},
    {"AngleSwitchToDeg", Kind::Angle, Bin, Action::SwitchDeg, "", "90.00~", 1},
    {"AngleModeMuIgnored", Kind::Angle, Dec, Action::ModeMu, "D", "1 000", 0},
    {"LinearModeMu", Kind::Linear, Dec, Action::ModeMu, "%", "250.00 %m", 1},
    {"LinearModeDegIgnored", Kind::Linear, Dec, Action::ModeDeg, "D", "1 000", 0},
    {"ClickDecToHex", Kind::None, Dec, Action::Click, "H", "3 e8", 0},
    {"ClickPlainHexToBin", Kind::None, Hex, Action::Click, "B", "11 1110 1000", 0},
    {"ClickBinToDec", Kind::None, Bin, Action::Click, "D", "1 000", 0},
    {"ClickAngleHexToDeg", Kind::Angle, Hex, Action::Click, "", "90.00~", 0},
    {"ClickAngleDegToBin", Kind::Angle, Deg, Action::Click, "B", "11 1110 1000", 0},
    {"ClickLinearHexToMu", Kind::Linear, Hex, Action::Click, "%", "250.00 %m", 0},
    {"ClickLinearMuToBin", Kind::Linear, Mu, Action::Click, "B", "11 1110 1000", 0},
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ValueditMode : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(ValueditMode, SwitchesOrIgnores)
{
    const ModeCase& c = GetParam();
    Valuedit field;
    if (c.kind == Kind::Angle)
        field.SetAngleParameters(1000, 4);
    else if (c.kind == Kind::Linear)
        field.SetLinearParameters(0, 4000);
    // The value and start mode are set before the spy exists, so their signals stay out of the
    // count. The scale has to precede both, or a start in Deg or Mu would be ignored.
    field.SetUInt(1000);
    field.SwitchToMode(c.start);
    QSignalSpy spy(&field, &Valuedit::DataChanged);

    switch (c.action)
    {
    case Action::SwitchHex: field.SwitchToHex(); break;
    case Action::SwitchDec: field.SwitchToDec(); break;
    case Action::SwitchBin: field.SwitchToBin(); break;
    case Action::SwitchDeg: field.SwitchToDeg(); break;
    case Action::SwitchMu: field.SwitchToMu(); break;
    case Action::ModeDeg: field.SwitchToMode(Deg); break;
    case Action::ModeMu: field.SwitchToMode(Mu); break;
    case Action::ModeDec: field.SwitchToMode(Dec); break;
    // DisplayMode has int as its fixed underlying type, so 5 is a valid value of the type although
    // the enumerators end at Mu = 4.
    case Action::ModeInvalid: field.SwitchToMode(static_cast<DisplayMode>(5)); break;
    case Action::Click: Button(field)->click(); break;
    }

    EXPECT_EQ(Button(field)->text(), Expand(c.button));
    EXPECT_EQ(Text(field), Expand(c.text));
    EXPECT_EQ(spy.count(), c.emits);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueditMode, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Valuedit, ConfigurationShowsAtNextChangeOnly)
{
    Valuedit field;
    field.SetUInt(0x1234);
    field.SwitchToBin();
    ASSERT_EQ(Text(field), QStringLiteral("1 0010 0011 0100"));

    field.SetBitLength(16);
    field.SetAlignment(Valuedit::FromLeft);
    field.SetPostfix(QStringLiteral(" b"));
    // Storing the held value again causes no redraw, so the new padding, alignment and postfix
    // stay invisible.
    field.SetUInt(0x1234);
    EXPECT_EQ(Text(field), QStringLiteral("1 0010 0011 0100"));

    // A different value redraws with all settings: 0x1235 has 13 binary digits and is padded to
    // 16. Sixteen digits split evenly into fours, so either alignment gives this text.
    field.SetUInt(0x1235);
    EXPECT_EQ(Text(field), QStringLiteral("0001 0010 0011 0101 b"));
}

TEST(Valuedit, ScaleChangeShowsAtNextChangeOnly)
{
    Valuedit field;
    field.SetAngleParameters(1000, 4);
    field.SwitchToDeg();
    field.SetUInt(1000);
    ASSERT_EQ(Text(field), Expand("90.00~"));

    QSignalSpy spy(&field, &Valuedit::DataChanged);
    field.SetAngleParameters(1000, 2);
    // Same value, so the old scale's text stays and nothing is emitted.
    field.SetUInt(1000);
    EXPECT_EQ(Text(field), Expand("90.00~"));
    EXPECT_EQ(spy.count(), 0);

    // Now the new scale applies: 1001 * 360 / (1000 * 2) = 180.18.
    field.SetUInt(1001);
    EXPECT_EQ(Text(field), Expand("180.18~"));
    EXPECT_EQ(spy.count(), 1);
}

TEST(Valuedit, AngleIconTakesThreeQuartersOfTheButton)
{
    QWidget window;
    Valuedit field(&window);
    field.resize(200, 30);
    // Showing the window and processing events gives the button its laid-out size before the icon
    // is scaled to it. Width and height are scaled separately and rounded, so a side of 30 would
    // give 23.
    window.show();
    QCoreApplication::processEvents();

    field.SetAngleParameters(360, 1);
    field.SwitchToDeg();
    field.SetUInt(1);
    const QPushButton* button = Button(field);
    EXPECT_EQ(button->iconSize(), QSize(qRound(0.75 * button->width()), qRound(0.75 * button->height())));
}

TEST(Valuedit, ModeWithoutItsScaleMovesOnAtRedraw)
{
    // Angle mode taken, then the field is given linear parameters instead: the
    // next redraw cycles on from Deg and lands in Mu, without a signal of its own.
    Valuedit field;
    field.SetAngleParameters(1000, 4);
    field.SwitchToDeg();
    field.SetUInt(1000);
    ASSERT_EQ(Text(field), Expand("90.00~"));

    field.SetLinearParameters(0, 1000);
    QSignalSpy spy(&field, &Valuedit::DataChanged);
    // With the linear scale, 2 * 1000 / 1000 gives 2.00. The single signal belongs to the new
    // value, not to the mode change.
    field.SetUInt(2);
    EXPECT_EQ(Text(field), Expand("2.00 %m"));
    EXPECT_EQ(Button(field)->text(), kMicro);
    EXPECT_EQ(spy.count(), 1);

    // The linear parameters replaced the angle ones, so Deg is ignored and the count stays at 1.
    field.SwitchToMode(Deg);
    EXPECT_EQ(spy.count(), 1);
}

TEST(Valuedit, FormAndMetaObject)
{
    Valuedit field;
    EXPECT_EQ(field.objectName(), QStringLiteral("Valuedit"));
    EXPECT_EQ(field.frameShape(), QFrame::Box);
    QLineEdit* edit = field.findChild<QLineEdit*>(QStringLiteral("LineEdit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_FALSE(edit->hasFrame());
    ASSERT_NE(Button(field), nullptr);

    QWidget parent;
    // The constructor's default object name must give way to one set later, so that a form can
    // name its fields individually.
    Valuedit named(&parent);
    named.setObjectName(QStringLiteral("PositionValue"));
    EXPECT_EQ(named.objectName(), QStringLiteral("PositionValue"));

    const char* const methods[] = {
        "DataChanged()",    "SwitchToMode(DisplayMode)", "SwitchToHex()",
        "SwitchToDec()",    "SwitchToDeg()",             "SwitchToMu()",
        "SwitchToBin()",    "on_DisplaySwitch_clicked()", "UpdateView()",
    };
    // Counts only the methods Valuedit declares itself. Their order is part of the check, so a new
    // signal or slot, or a moved one, needs a change in this list.
    const QMetaObject* mo = field.metaObject();
    ASSERT_EQ(mo->methodCount() - mo->methodOffset(), static_cast<int>(std::size(methods)));
    for (int i = 0; i < static_cast<int>(std::size(methods)); ++i)
        EXPECT_EQ(mo->method(mo->methodOffset() + i).methodSignature(), QByteArray(methods[i])) << i;

    // Checked at compile time, so renumbering an enumerator stops the build instead of failing a
    // test.
    static_assert(Hex == 0 && Dec == 1 && Deg == 2 && Bin == 3 && Mu == 4, "fixed mode values");
    static_assert(Valuedit::FromRight == 0 && Valuedit::FromLeft == 1, "fixed alignment values");
}

TEST(Valuedit, AngleIconIsCompiledIn)
{
    Valuedit field; // registers the library's resources
    const QImage icon(QStringLiteral(":/Icon/Winkel.png"));
    ASSERT_FALSE(icon.isNull());
    // 211 is the side length PaintWinkelIcon draws with, on a transparent background, hence the
    // alpha channel.
    EXPECT_EQ(icon.size(), QSize(211, 211));
    EXPECT_TRUE(icon.hasAlphaChannel());

    field.SetAngleParameters(360, 1);
    field.SwitchToDeg();
    field.SetUInt(1);
    // In Deg the icon takes the place of the letter, so the button text must be empty.
    EXPECT_FALSE(Button(field)->icon().isNull());
    EXPECT_TRUE(Button(field)->text().isEmpty());
}
} // namespace
