/*
 * Drives the ManualTab widgets by object name against a simulated bench and compares three views
 * of each action: the message and table the user sees, the registers and pins the bench holds, and
 * the log of bus events. The fixture supplies the steps, which go in a fixed order: connect a
 * session, build the tab, start the log, click, wait until the tab is idle, then take the log.
 * Expected bus traffic is put together from small frame builders, so a whole read or write is
 * compared as one list. Two parameterised suites cover the board pages and the refused inputs. The
 * single tests cover long runs on the worker, cancelling, failed transfers, unplugging, and
 * sessions without a bridge.
 */
#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/core/MessageBoxes.h"
#include "app/widgets/MessageLog.h"

#include "Bench.h"
#include "DeviceManager.h"
#include "MainWindow.h"
#include "ManualTab.h"
#include "Spibridge.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using vbench::Bench;
using vbench::BusEvent;
using Bytes = std::vector<uint8_t>;

// One bus transfer as the bench saw it: what went out, what came back.
struct Transfer {
    BusEvent::Kind kind;
    Bytes out;  // Write: the bytes sent
    Bytes in;   // ReadSync: the bytes received
    // The result code of a transfer is not part of the comparison, so a failed frame has to be
    // checked on the BusEvent itself.
    bool operator==(const Transfer& o) const { return kind == o.kind && out == o.out && in == o.in; }
};

// GoogleTest finds this overload by argument lookup and uses it in failure messages. W(0xC0, 0x20)
// prints as "W c0 20" and R(0x1234) as "R 12 34".
void PrintTo(const Transfer& t, std::ostream* os)
{
    *os << (t.kind == BusEvent::Kind::Write ? "W" : t.kind == BusEvent::Kind::ReadSync ? "R" : "WR");
    for (uint8_t b : t.kind == BusEvent::Kind::ReadSync ? t.in : t.out)
        *os << ' ' << std::hex << int(b);
}

// The log also holds chip-select and GPIO events. This picks out the events that move data.
bool IsTransfer(const BusEvent& e)
{
    return e.kind == BusEvent::Kind::Write || e.kind == BusEvent::Kind::ReadSync ||
           e.kind == BusEvent::Kind::WriteRead;
}

// Reduces a log to its data frames in bus order. One direction is kept per frame: the received
// bytes for a ReadSync, the sent bytes for the other two kinds, so what a WriteRead received is
// not compared.
std::vector<Transfer> Transfers(const std::vector<BusEvent>& log)
{
    std::vector<Transfer> result;
    for (const BusEvent& e : log) {
        if (!IsTransfer(e))
            continue;
        if (e.kind == BusEvent::Kind::ReadSync)
            result.push_back({e.kind, {}, e.in});
        else
            result.push_back({e.kind, e.out, {}});
    }
    return result;
}

Transfer W(uint8_t a, uint8_t b)
{
    return {BusEvent::Kind::Write, {a, b}, {}};
}

// A register word arrives high byte first: 0x1234 becomes {0x12, 0x34}.
Transfer R(uint16_t word)
{
    return {BusEvent::Kind::ReadSync, {}, {uint8_t(word >> 8), uint8_t(word & 0xFF)}};
}

// The frames of a read of count words from address on the current chip select.
std::vector<Transfer> ReadFrames(uint8_t address, const std::vector<uint16_t>& words)
{
    // Each word costs two transfers, a write that names the address and a two-byte read, and the
    // address goes up by one per word. Words {0xA5C3, 0x0102} from 0x30 give W c0 30, R a5 c3, W
    // c0 31, R 01 02.
    std::vector<Transfer> frames;
    for (size_t i = 0; i < words.size(); ++i) {
        frames.push_back(W(0xC0, uint8_t(address + i)));
        frames.push_back(R(words[i]));
    }
    return frames;
}

// The frames of a byte-by-byte write.
std::vector<Transfer> WriteFrames(uint8_t address, const Bytes& bytes)
{
    // Each byte also costs two writes, first its address and then its value. Bytes {0x5A, 0x02} at
    // 0x30 give W 80 30, W a0 5a, W 80 31, W a0 02.
    std::vector<Transfer> frames;
    for (size_t i = 0; i < bytes.size(); ++i) {
        frames.push_back(W(0x80, uint8_t(address + i)));
        frames.push_back(W(0xA0, bytes[i]));
    }
    return frames;
}

std::vector<Transfer> Concat(std::vector<Transfer> a, const std::vector<Transfer>& b)
{
    // The first list is taken by value, so the insertion leaves the caller's list as it was.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives the spelling expected in the table cells: lower case and no leading zeros, so 0x0102 is
// "0x102".
QString Hex(unsigned v)
{
    return QStringLiteral("0x") + QString::number(v, 16);
}

// The cast yields null when the current interface is not a Spibridge, so it is for tests with a
// live connection.
std::shared_ptr<Spibridge> LiveBridge()
{
    return std::dynamic_pointer_cast<Spibridge>(DeviceManager::Instance()->GetInterface());
}

// Holds the tab under test and the helpers that act on it. It does not connect anything itself:
// each test or derived fixture opens the session it needs and then calls Build().
class ManualTabTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The tab goes before the device manager, because destroying it joins a worker that may
        // still be using the bridge.
        m_tab.reset();
        DeviceManager::DeleteInstance();
        // The bench is one instance shared by all tests, so logging and the preset are put back
        // for the next one.
        Bench::Instance().EnableBusLog(false);
        Bench::Instance().LoadPreset("rdx");
    }

    // Call it after connecting, since the page the tab shows depends on the board in the session.
    ManualTab& Build()
    {
        m_tab = std::make_unique<ManualTab>();
        m_tab->resize(307, 900);
        m_tab->show();
        return *m_tab;
    }
    template <class T>
    T* Find(const char* name)
    {
        T* widget = m_tab->findChild<T*>(QString::fromLatin1(name));
        // EXPECT reports the missing name here; an ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void Type(const char* field, const QString& text)
    {
        QLineEdit* edit = Find<QLineEdit>(field);
        edit->setText(text);
        // setText() does not emit editingFinished(), so the signal is sent by hand to run the
        // tab's handler. Tests that want new text without that handler call setText() directly.
        emit edit->editingFinished();
    }
    // QPushButton::click() does nothing on a disabled button. Tests that must reach a slot
    // regardless invoke it by name instead.
    void Click(const char* button) { Find<QPushButton>(button)->click(); }
    QString Message() { return Find<QLabel>("MessageLabel")->text(); }
    bool MessageIsError() { return Find<QLabel>("MessageLabel")->property("error").toBool(); }
    QTableWidget* Table() { return Find<QTableWidget>("DataTable"); }
    QString Cell(int row, int column)
    {
        QTableWidgetItem* item = Table()->item(row, column);
        // A cell that was never filled has no item. The placeholder makes a comparison with it
        // fail readably.
        return item ? item->text() : QStringLiteral("<none>");
    }
    // Needs an existing item in the value column, so the row must have been filled by a read
    // first.
    void SetValue(int row, const QString& text) { Table()->item(row, 1)->setText(text); }
    // Until the worker is done: a write ends with its read-back.
    bool WaitForWrite(int timeoutMs = 20000)
    {
        // It watches IsBusy(), which covers reads as well as writes, so the read helpers use it
        // too.
        return BenchSession::WaitUntil([this] { return !m_tab->IsBusy(); }, timeoutMs);
    }
    // Reads count words from address through the tab (rows set by the byte
    // field), until the read has ended.
    void ReadRun(unsigned address, int words)
    {
        Type("AddressValue", Hex(address));
        // The field counts bytes and a register word has two, so 3 words are entered as "6".
        Type("BytesValue", QString::number(2 * words));
        Click("ReadDataButton");
        // A short read has already ended when the click returns; a long one is still on the worker
        // and has to be waited for.
        EXPECT_TRUE(WaitForWrite());
    }
    // Takes the events out of the bench, so a second call returns only what came later.
    std::vector<BusEvent> Log() { return Bench::Instance().TakeBusLog(); }
    void StartLog()
    {
        Bench::Instance().EnableBusLog(true);
        // The result is dropped on purpose: events from before this point must not show up in the
        // next Log().
        Bench::Instance().TakeBusLog();
    }

    std::unique_ptr<ManualTab> m_tab;
};

// ---------------------------------------------------------------------------
// The boards that show the tab

struct Box {
    // The object name of a check box and the GPIO pin it stands for.
    const char* name;
    unsigned pin;
};

// One board and what its page has to offer. The suite runs each test once per entry, and the order
// within the lists matters to the tests.
struct BoardCase {
    const char* name;
    const char* preset;
    // A nonzero value connects through ConnectAs(), which leaves no chip select active.
    int platine;                               // 0: detected from the label
    const char* page;                          // null: the board has no page
    // The first entry is the channel the tests switch to. On the boards with a page it is never
    // channel 2, which a label read leaves active, so the switch can be seen.
    std::vector<std::pair<const char*, unsigned>> radios;  // button, channel
    // The tests rely on a box for pin 8, and on the last box being writable because they toggle
    // it.
    std::vector<Box> boxes;                    // ascending pins; pin 4 is read-only
    std::vector<std::pair<const char*, bool>> toAsic;  // boxes that route pin 2 to the ASIC
    std::vector<std::pair<const char*, bool>> toFpga;  // ... to the FPGA (empty: no FPGA)
};

void PrintTo(const BoardCase& c, std::ostream* os)
{
    *os << c.name;
}

// rdx lists a radio button for channel 2 but no levels that route it to an FPGA, so the FPGA test
// skips it. On tsxa and nivo the level of pin 3 decides whether channel 2 reaches the ASIC (low)
// or the FPGA (high). dvx has no page, so its lists are empty.
const BoardCase Boards[] = {
    {"rdx", "rdx", 0, "CSInc",
     {{"INC_SPI_CS_ADC", 0}, {"INC_SPI_CS_FPGA", 2}},
     {{"INC_AK_ENA", 6}, {"INC_EXT_ASIC_RESET", 7}, {"INC_STU_TST", 8}},
     {{"INC_EXT_ASIC_RESET", true}},
     {}},
    {"tsxa", "tsxa", 0, "CSCardo",
     {{"ABS_SPI_CS_FLASH", 1}, {"ABS_SPI_CS_FPGA", 2}},
     {{"ABS_FPGA_CS_MUX0", 3}, {"ABS_FPGA_FLASH_ACC_N", 4}, {"ABS_FPGA_PROG_B", 5}, {"ABS_FPGA_CS_MUX1", 6},
      {"ABS_EXT_ASIC_RESET", 7}, {"ABS_SPI_USB_GPIO_8", 8}, {"ABS_SPI_USB_GPIO_10", 10}},
     {{"ABS_FPGA_CS_MUX0", false}, {"ABS_FPGA_PROG_B", true}, {"ABS_EXT_ASIC_RESET", true}},
     {{"ABS_FPGA_CS_MUX0", true}, {"ABS_FPGA_CS_MUX1", false}, {"ABS_FPGA_PROG_B", true}, {"ABS_EXT_ASIC_RESET", true}}},
    {"nivo", "nivo", 1, "CSNivo",
     {{"NIVO_SPI_CS_FLASH", 1}, {"NIVO_SPI_CS_ADC", 0}, {"NIVO_SPI_CS_FPGA", 2}},
     {{"NIVO_FPGA_J5_CS_MUX", 3}, {"NIVO_FPGA_FLASH_ACC_N", 4}, {"NIVO_FPGA_PROG_B", 5}, {"NIVO_AK_ENA", 6},
      {"NIVO_EXT_ASIC_RESET", 7}, {"NIVO_STU_TST", 8}, {"NIVO_OP_CALIB_SEL", 9}, {"NIVO_SPI_USB_GPIO_10", 10}},
     {{"NIVO_FPGA_J5_CS_MUX", false}, {"NIVO_FPGA_PROG_B", true}, {"NIVO_EXT_ASIC_RESET", true}},
     {{"NIVO_FPGA_J5_CS_MUX", true}, {"NIVO_SPI_USB_GPIO_10", false}, {"NIVO_FPGA_PROG_B", true},
      {"NIVO_EXT_ASIC_RESET", true}}},
    {"dvx", "dvx", 0, nullptr, {}, {}, {}, {}},
};

class ManualTabBoards : public ManualTabTest, public ::testing::WithParamInterface<BoardCase> {
protected:
    void SetUp() override
    {
        const BoardCase& c = GetParam();
        // A failed ASSERT in SetUp() keeps the test body from running, so no test works on a tab
        // without its session.
        ASSERT_TRUE(c.platine ? BenchSession::ConnectAs(c.preset, c.platine) : BenchSession::Connect(c.preset));
        Build();
    }
    // Selects channel 2 with the given multiplexer levels (the other boxes as read).
    void Route(const std::vector<std::pair<const char*, bool>>& levels)
    {
        const BoardCase& c = GetParam();
        if (!c.page)
            return; // the dual head stays where the sensor left it: ASIC 0
        // Setting writes every writable box to the bridge, so the boxes are first loaded with the
        // present levels. Pins not named in the argument then keep their state.
        Click("ChipGetButton");
        for (const auto& radio : c.radios)
            if (radio.second == 2)
                Find<QRadioButton>(radio.first)->setChecked(true);
        for (const auto& level : levels)
            Find<QCheckBox>(level.first)->setChecked(level.second);
        Click("ChipSelectButton");
        ASSERT_EQ(Message(), "CS/GPIO Set!");
    }
};

TEST_P(ManualTabBoards, ShowTheBoardsPageOnly)
{
    const BoardCase& c = GetParam();
    // On dvx the page is null: the && stops before a string is built from it, and all three pages
    // must be hidden.
    for (const char* page : {"CSNivo", "CSInc", "CSCardo"})
        EXPECT_EQ(!Find<QWidget>(page)->isHidden(), c.page && std::string(page) == c.page) << page;
    EXPECT_EQ(Table()->columnCount(), 2);
    EXPECT_EQ(Table()->horizontalHeaderItem(0)->text(), "Address");
    EXPECT_EQ(Table()->horizontalHeaderItem(1)->text(), "Value");
    EXPECT_EQ(Table()->rowCount(), 0);
}

// Compares the form with the bench after a read, then changes the bridge directly and reads again,
// which shows that the tab displays the device and not its own last state.
TEST_P(ManualTabBoards, GetShowsTheBridgesChipSelectAndGpioLevels)
{
    const BoardCase& c = GetParam();
    // Collects messages from its construction on, so it has to exist before the click.
    MessageLog debug;
    StartLog();
    Click("ChipGetButton");
    if (!c.page) {
        Click("ChipSelectButton");
        EXPECT_TRUE(Log().empty()) << "no page: both buttons do nothing";
        EXPECT_EQ(Message(), "");
        EXPECT_EQ(debug.Count("CS/GPIO"), 0);
        EXPECT_EQ(debug.Count("connected"), 0);
        return;
    }
    // Where the sensor left the bridge: channel 2 after a label read, none
    // when the platine type was chosen by hand.
    const int active = Bench::Instance().ActiveChipSelect(0);
    EXPECT_EQ(active, c.platine ? -1 : 2);
    // When no channel is active the value is -1, which matches no radio button, so all of them
    // must be unchecked.
    for (const auto& radio : c.radios)
        EXPECT_EQ(Find<QRadioButton>(radio.first)->isChecked(), int(radio.second) == active) << radio.first;
    for (const Box& box : c.boxes)
        EXPECT_EQ(Find<QCheckBox>(box.name)->isChecked(), Bench::Instance().GpioLevel(0, box.pin) == 1) << box.name;
    EXPECT_EQ(Message(), active < 0 ? QString("CS/GPIO Read! No single chip-select channel is active (mask 0x0).")
                                    : QString("CS/GPIO Read!"));
    EXPECT_EQ(debug.Count("CS/GPIO Read!"), 1);
    // The pins are collected in log order and compared as a whole list, so a pin read twice, left
    // out or added fails as well as a wrong order.
    std::vector<int> read;
    for (const BusEvent& e : Log())
        if (e.kind == BusEvent::Kind::GetGpio)
            read.push_back(e.arg0);
    std::vector<int> pins;
    for (const Box& box : c.boxes)
        pins.push_back(int(box.pin));
    EXPECT_EQ(read, pins) << "the pins are read in ascending order";

    // Changed behind the tab's back: the next read shows the bridge, not the form.
    const Box* eight = nullptr;
    // Pin 8 is used because each page has it and it can be written.
    for (const Box& box : c.boxes)
        if (box.pin == 8)
            eight = &box;
    ASSERT_NE(eight, nullptr);
    const bool wasHigh = Find<QCheckBox>(eight->name)->isChecked();
    auto bridge = LiveBridge();
    // Both changes go straight to the bridge, past the tab, so its widgets are out of date until
    // the next click.
    ASSERT_TRUE(bridge->SetChipSelect(uint8_t(c.radios.front().second)));
    ASSERT_TRUE(bridge->SetGPIO(8u, wasHigh ? Low : High));
    Click("ChipGetButton");
    EXPECT_EQ(Find<QCheckBox>(eight->name)->isChecked(), !wasHigh);
    for (const auto& radio : c.radios)
        EXPECT_EQ(Find<QRadioButton>(radio.first)->isChecked(), radio.second == c.radios.front().second) << radio.first;
    for (const Box& box : c.boxes)
        EXPECT_EQ(Find<QCheckBox>(box.name)->isChecked(), Bench::Instance().GpioLevel(0, box.pin) == 1) << box.name;
}

// Sets a channel and a pattern of levels through the form and checks the bench pins, then repeats
// it with no channel checked to show that the two parts are applied independently.
TEST_P(ManualTabBoards, SetAppliesTheCheckedChannelAndEveryWritableGpio)
{
    const BoardCase& c = GetParam();
    if (!c.page)
        GTEST_SKIP() << "no page";
    Click("ChipGetButton");
    const auto& radio = c.radios.front();
    Find<QRadioButton>(radio.first)->setChecked(true);
    // A pattern of levels over the writable pins; the read-only box cannot be toggled.
    std::vector<std::pair<unsigned, bool>> expected;
    // Levels alternate over the writable pins, so neighbouring pins that were swapped would be
    // noticed. On rdx pin 6 is low, 7 high and 8 low.
    bool high = false;
    for (const Box& box : c.boxes) {
        auto* check = Find<QCheckBox>(box.name);
        if (box.pin == 4) {
            const bool before = check->isChecked();
            // A real mouse click is needed: setChecked() would change the box from code even if it
            // ignores the user.
            QTest::mouseClick(check, Qt::LeftButton);
            EXPECT_EQ(check->isChecked(), before) << "read-only";
            EXPECT_TRUE(check->isEnabled());
            // Pin 4 is left out of the expected levels, and the log below must hold no write to
            // it.
            continue;
        }
        check->setChecked(high);
        expected.emplace_back(box.pin, high);
        high = !high;
    }
    StartLog();
    Click("ChipSelectButton");
    EXPECT_EQ(Message(), "CS/GPIO Set!");
    EXPECT_FALSE(MessageIsError());
    EXPECT_EQ(Bench::Instance().ActiveChipSelect(0), int(radio.second));
    for (const auto& level : expected)
        EXPECT_EQ(Bench::Instance().GpioLevel(0, level.first), level.second ? 1 : 0) << "pin " << level.first;
    for (const BusEvent& e : Log()) {
        // Setting the chip select and the pins must not send any data frame.
        EXPECT_FALSE(IsTransfer(e));
        if (e.kind == BusEvent::Kind::SetGpio) {
            EXPECT_NE(e.arg0, 4) << "the flash-access line is never driven";
        }
    }

    // No channel checked: only the GPIOs change.
    for (const auto& r : c.radios) {
        auto* button = Find<QRadioButton>(r.first);
        // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
        // switched off while it is cleared.
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    auto* last = Find<QCheckBox>(c.boxes.back().name);
    // One box is flipped to prove that the GPIO part still takes effect without a channel.
    last->setChecked(!last->isChecked());
    StartLog();
    Click("ChipSelectButton");
    // With no radio button checked the tab must not touch the chip select, and the channel set
    // above stays active.
    for (const BusEvent& e : Log())
        EXPECT_NE(e.kind, BusEvent::Kind::SetChipSelect);
    EXPECT_EQ(Bench::Instance().ActiveChipSelect(0), int(radio.second));
    EXPECT_EQ(Bench::Instance().GpioLevel(0, c.boxes.back().pin), last->isChecked() ? 1 : 0);
}

// Follows one run through the whole cycle: read four words, edit three cells, write, and read
// back. Frames, registers, table cells and messages must agree at each stage.
TEST_P(ManualTabBoards, AsicRegistersAreReadAndWrittenByteForByte)
{
    const BoardCase& c = GetParam();
    Route(c.toAsic);
    Bench& bench = Bench::Instance();
    bench.SetAsicRegister(0, 0, 0x20, 0x1234);
    bench.SetAsicRegister(0, 0, 0x22, 0x5678);
    std::vector<uint16_t> words;
    // Only 0x20 and 0x22 were given values here, so the expected words for all four addresses are
    // taken from the bench.
    for (uint8_t a = 0x20; a < 0x24; ++a)
        words.push_back(bench.AsicRegister(0, 0, a));

    StartLog();
    ReadRun(0x20, 4);
    EXPECT_EQ(Transfers(Log()), ReadFrames(0x20, words));
    EXPECT_EQ(Message(), "Read complete");
    ASSERT_EQ(Table()->rowCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Cell(i, 0), Hex(0x20 + i));
        EXPECT_EQ(Cell(i, 1), Hex(words[i]));
        // The address column is read-only; values can be edited.
        EXPECT_FALSE(Table()->item(i, 0)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(Table()->item(i, 1)->flags() & Qt::ItemIsEditable);
    }

    // Any base in the cells; only the low byte of each word goes out.
    SetValue(0, "0xab");
    SetValue(1, "0x12cd");
    SetValue(2, "17");
    // The fourth cell is not edited, yet it is written too: its low byte goes out as it was read.
    const uint8_t fourth = uint8_t(words[3] & 0xFF);
    StartLog();
    Click("WriteDataButton");
    ASSERT_TRUE(WaitForWrite());
    std::vector<uint16_t> after;
    // The registers are read from the bench after the write because the test fixes only their low
    // bytes.
    for (uint8_t a = 0x20; a < 0x24; ++a)
        after.push_back(bench.AsicRegister(0, 0, a));
    // Sixteen frames are expected: two for each of the four bytes, then two for each of the four
    // words read back. The cells "0xab", "0x12cd" and "17" were sent as AB, CD and 11.
    EXPECT_EQ(Transfers(Log()), Concat(WriteFrames(0x20, {0xAB, 0xCD, 0x11, fourth}), ReadFrames(0x20, after)));
    EXPECT_EQ(after[0] & 0xFF, 0xAB);
    EXPECT_EQ(after[1] & 0xFF, 0xCD);
    EXPECT_EQ(after[2] & 0xFF, 0x11);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Cell(i, 1), Hex(after[i]));
    EXPECT_EQ(Message(), "Write complete!");
}

// Uses the table as a user would to run an EEPROM access: put the word address and the command
// into registers, then look at the data register in the read-back.
TEST_P(ManualTabBoards, AnAsicEepromWordIsReadThroughItsAccessRegisters)
{
    const BoardCase& c = GetParam();
    Route(c.toAsic);
    Bench::Instance().SetAsicEeprom(0, 0, 5, 0xBEEF);
    // The read only serves to create three editable rows, for 0x72, 0x73 and 0x74.
    ReadRun(0x72, 3);
    ASSERT_EQ(Message(), "Read complete");
    // Word address 5, command 2 (read); the read-back starts at the data register.
    SetValue(0, "5");
    SetValue(1, "0");
    SetValue(2, "2");
    // The bytes go to the addresses in the rows, 0x72 to 0x74, while the read-back starts at this
    // field. The first row therefore changes from 0x72 to 0x70 and shows the EEPROM word.
    Find<QLineEdit>("AddressValue")->setText("0x70");
    Click("WriteDataButton");
    ASSERT_TRUE(WaitForWrite());
    EXPECT_EQ(Message(), "Write complete!");
    EXPECT_EQ(Cell(0, 0), "0x70");
    EXPECT_EQ(Cell(0, 1), "0xbeef");
}

// The same cycle with channel 2 routed to the FPGA, where the result of a byte write can be given
// exactly.
TEST_P(ManualTabBoards, FpgaRegistersAreReadAndWrittenByteForByte)
{
    const BoardCase& c = GetParam();
    if (c.toFpga.empty())
        GTEST_SKIP() << "no FPGA behind this page";
    Route(c.toFpga);
    Bench& bench = Bench::Instance();
    bench.SetFpgaRegister(0, 0x30, 0xA5C3);
    bench.SetFpgaRegister(0, 0x31, 0x0102);
    StartLog();
    ReadRun(0x30, 2);
    EXPECT_EQ(Transfers(Log()), ReadFrames(0x30, {0xA5C3, 0x0102}));
    EXPECT_EQ(Cell(0, 1), "0xa5c3");
    EXPECT_EQ(Cell(1, 1), "0x102");

    SetValue(0, "0x5a");
    StartLog();
    Click("WriteDataButton");
    ASSERT_TRUE(WaitForWrite());
    // Only low bytes are sent, so 0x30 goes from 0xA5C3 to 0xA55A and keeps its high byte. Row two
    // sends 0x02, which leaves 0x0102 as it was.
    EXPECT_EQ(Transfers(Log()), Concat(WriteFrames(0x30, {0x5A, 0x02}), ReadFrames(0x30, {0xA55A, 0x0102})));
    EXPECT_EQ(bench.FpgaRegister(0, 0x30), 0xA55A);
    EXPECT_EQ(Cell(0, 1), "0xa55a");
}

// The generator appends the board's name to each test name, so names must be unique and made of
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Presets, ManualTabBoards, ::testing::ValuesIn(Boards),
                         [](const ::testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The user's own input

enum class Action { Read, Write };
// State of the table before the click: no rows, rows made by the byte field but never filled, or
// three rows read from 0x20.
enum class Prepare { Nothing, RowsOnly, ReadFirst };

// One refused input, with the field texts, the state it starts from and the message it must
// produce.
struct InputCase {
    const char* name;
    Prepare prepare;
    const char* address;
    const char* bytes;
    // Counted from 0, while the message counts from 1: editing row 1 gives "Value invalid in row
    // 2".
    int row;             // value cell to edit before a write (-1: none)
    const char* value;
    Action action;
    const char* message; // the start of the text shown
};

void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.name;
}

// The address limits follow from the last register, 0xFF. "0xfe" with 8 bytes is four words and
// would end at 0x101, and "0x20000" bytes would be 65536 words. The value "0x10000" needs 17 bits,
// one more than a register has.
const InputCase Inputs[] = {
    {"ByteNumberNotANumber", Prepare::Nothing, "0x20", "zz", -1, nullptr, Action::Read, "Byte number invalid!"},
    {"ByteNumberNegative", Prepare::Nothing, "0x20", "-2", -1, nullptr, Action::Read, "Byte number invalid!"},
    {"OddByteNumber", Prepare::Nothing, "0x20", "7", -1, nullptr, Action::Read, "Bytes must be a multiple of 2"},
    {"NoBytes", Prepare::Nothing, "0x20", "0", -1, nullptr, Action::Read, "Nothing to read"},
    {"MalformedHexAddress", Prepare::Nothing, "0x2G", "4", -1, nullptr, Action::Read, "Address invalid!"},
    {"EmptyAddress", Prepare::Nothing, "", "4", -1, nullptr, Action::Read, "Address invalid!"},
    {"AddressBeyondTheRegisters", Prepare::Nothing, "0x1ff", "2", -1, nullptr, Action::Read, "Address invalid!"},
    {"RunPastTheLastRegister", Prepare::Nothing, "0xfe", "8", -1, nullptr, Action::Read, "Address invalid!"},
    {"HugeByteNumber", Prepare::Nothing, "0", "0x20000", -1, nullptr, Action::Read, "Address invalid!"},
    {"EmptyTable", Prepare::Nothing, "0x20", "0", -1, nullptr, Action::Write, "Nothing to write"},
    {"RowsNeverRead", Prepare::RowsOnly, "0x20", "6", -1, nullptr, Action::Write, "Nothing to write"},
    {"MalformedHexValue", Prepare::ReadFirst, "0x20", "6", 1, "0xZZ", Action::Write, "Value invalid in row 2"},
    {"EmptyValue", Prepare::ReadFirst, "0x20", "6", 2, "", Action::Write, "Value invalid in row 3"},
    {"ValueWiderThanAWord", Prepare::ReadFirst, "0x20", "6", 0, "0x10000", Action::Write, "Value invalid in row 1"},
};

class ManualTabInput : public ManualTabTest, public ::testing::WithParamInterface<InputCase> {};

// A refused input must leave no trace on the bus or in the other rows, and must be reported once
// on the label and once in the log.
TEST_P(ManualTabInput, IsRefusedWithAMessageAndNothingIsSent)
{
    const InputCase& c = GetParam();
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    if (c.prepare == Prepare::ReadFirst) {
        ReadRun(0x20, 3);
        ASSERT_EQ(Message(), "Read complete");
    }
    if (c.prepare == Prepare::RowsOnly)
        Type("BytesValue", c.bytes);
    // The texts are noted before the edit, so that the loop at the end can show that the refusal
    // left the rows alone.
    QStringList before;
    for (int i = 0; i < Table()->rowCount(); ++i)
        before << Cell(i, 0) + Cell(i, 1);
    if (c.row >= 0)
        SetValue(c.row, c.value);
    // The fields are set without editingFinished(), so the table keeps the rows prepared above and
    // the text is first judged by the click.
    Find<QLineEdit>("AddressValue")->setText(c.address);
    Find<QLineEdit>("BytesValue")->setText(c.bytes);

    MessageLog debug;
    StartLog();
    Click(c.action == Action::Read ? "ReadDataButton" : "WriteDataButton");
    // Checked without waiting: the refusal happens within the click and starts no worker.
    EXPECT_FALSE(m_tab->IsBusy());
    // The whole log must be empty, not just its transfers, so even the chip select may not be
    // queried before the input is accepted.
    EXPECT_TRUE(Log().empty()) << "nothing reaches the bus";
    EXPECT_TRUE(Message().startsWith(c.message)) << Message().toStdString();
    EXPECT_TRUE(MessageIsError());
    EXPECT_EQ(debug.Count(c.message), 1);
    for (int i = 0; i < Table()->rowCount(); ++i)
        if (i != c.row) {
            EXPECT_EQ(Cell(i, 0) + Cell(i, 1), before.value(i)) << "row " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, ManualTabInput, ::testing::ValuesIn(Inputs),
                         [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// Decimal wins where it fits: "10" is 10 and "101" is 101. "ff" is not decimal and becomes 255.
// "10000000000" is too large for 32 bits both as decimal and as hexadecimal, so it is read as
// binary, 1024. Failure is reported as 0xFFFFFFFF, the same value that "4294967295" has.
TEST(ManualTabParse, TriesDecimalThenHexadecimalThenBinary)
{
    const struct {
        const char* text;
        unsigned value;
    } cases[] = {{"10", 10},          {"0x10", 16},     {"ff", 255},   {"0XfF", 255},
                 {"101", 101},        {"4294967294", 0xFFFFFFFEu},    {"10000000000", 1024},
                 {"4294967295", 0xFFFFFFFFu}, {"", 0xFFFFFFFFu}, {"0x", 0xFFFFFFFFu}, {"12g", 0xFFFFFFFFu},
                 {"-1", 0xFFFFFFFFu}};
    for (const auto& c : cases)
        EXPECT_EQ(ManualTab::ParseNumber(c.text), c.value) << c.text;
}

TEST_F(ManualTabTest, TheByteFieldSetsTheRowsInDecimalOnlyAndTheReadTakesAnyBase)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    Type("BytesValue", "8");
    EXPECT_EQ(Table()->rowCount(), 4);
    // None of these may change the four rows. "0x8" would be accepted by a read, but the row count
    // is taken from decimal text only.
    for (const char* kept : {"0x8", "7", "-2", "abc"}) {
        Type("BytesValue", kept);
        EXPECT_EQ(Table()->rowCount(), 4) << kept;
    }
    // 514 bytes would be 257 rows, one more than there are registers; 512 gives exactly 256.
    Type("BytesValue", "514");
    EXPECT_EQ(Table()->rowCount(), 4);
    EXPECT_TRUE(Message().startsWith("Byte number too large"));
    Type("BytesValue", "512");
    EXPECT_EQ(Table()->rowCount(), 256);
    Type("BytesValue", "4");
    EXPECT_EQ(Table()->rowCount(), 2);

    // Eight words are read; two rows show them.
    Find<QLineEdit>("AddressValue")->setText("0x10");
    // Set without editingFinished(), so the table stays at two rows while the read takes 0x10,
    // that is 16 bytes.
    Find<QLineEdit>("BytesValue")->setText("0x10");
    StartLog();
    Click("ReadDataButton");
    // Eight words at two transfers each. No wait is needed, because a read this short ends within
    // the click.
    EXPECT_EQ(Transfers(Log()).size(), 16u);
    EXPECT_EQ(Table()->rowCount(), 2);
    EXPECT_EQ(Cell(0, 0), "0x10");
    EXPECT_EQ(Cell(1, 0), "0x11");
    EXPECT_EQ(Cell(1, 1), Hex(Bench::Instance().AsicRegister(0, 0, 0x11)));
}

TEST_F(ManualTabTest, AChipSelectTheBoardLacksSendsNothing)
{
    ASSERT_TRUE(BenchSession::Connect("tsxa"));
    Build();
    // Fills the table first, so that the write below is refused for its chip select and not for
    // having nothing to write.
    ReadRun(0x20, 2);
    ASSERT_EQ(Message(), "Read complete");
    // Channel 0 (the reference ADC) is not on the absolute-interface board.
    ASSERT_TRUE(LiveBridge()->SetChipSelect(uint8_t(0)));
    for (const char* button : {"ReadDataButton", "WriteDataButton"}) {
        StartLog();
        Click(button);
        EXPECT_FALSE(m_tab->IsBusy());
        // Only data frames are ruled out here; other events, such as a query of the chip select,
        // may be in the log.
        EXPECT_TRUE(Transfers(Log()).empty()) << button;
        EXPECT_TRUE(Message().startsWith("Bad chip select call!")) << Message().toStdString();
        EXPECT_TRUE(MessageIsError());
    }
    // The rows of the earlier read survive both refusals.
    EXPECT_EQ(Cell(0, 0), "0x20");

    Click("ChipGetButton");
    // Channel 0 matches neither radio button, so both are cleared and the message names the
    // channel.
    EXPECT_FALSE(Find<QRadioButton>("ABS_SPI_CS_FLASH")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("ABS_SPI_CS_FPGA")->isChecked());
    EXPECT_TRUE(Message().contains("no chip-select channel 0")) << Message().toStdString();
}

TEST_F(ManualTabTest, AFailedReadStillFillsTheTableAndSaysSo)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    Type("BytesValue", "4");
    // The next transfer fails with result 0x21, so the first address write of the read is already
    // lost.
    Bench::Instance().FailTransfers(1, 0x21);
    MessageLog debug;
    Click("ReadDataButton");
    EXPECT_TRUE(Message().startsWith("Error at read!"));
    EXPECT_TRUE(MessageIsError());
    EXPECT_EQ(debug.Count("Error at read!"), 1);
    // The log gets both lines, while the label keeps the error.
    EXPECT_EQ(debug.Count("Read complete"), 1);
    EXPECT_EQ(Cell(0, 0), "0x0");
    EXPECT_EQ(Cell(1, 1), "0x0");
}

// Runs that end exactly at the last register are taken and read whole, on
// the GUI thread and on the worker alike.
TEST_F(ManualTabTest, ARunEndingAtTheLastRegisterIsRead)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    Bench& bench = Bench::Instance();
    bench.SetNoise(0, 0);
    bench.SetSpeed(0, 0);
    bench.SetAsicRegister(0, 0, 0xFE, 0xBEEF);
    // Each run ends at 0xFF, as in 0xC0 + 64 = 0x100, one past the last register. A run of 64
    // words is still read within the click; 65 words go to the worker.
    const struct {
        unsigned address;
        int words;
        bool worker;
    } runs[] = {{0xFF, 1, false}, {0xFC, 4, false}, {0xC0, 64, false}, {0xBF, 65, true}, {0x00, 256, true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(Hex(run.address).toStdString() + " + " + std::to_string(run.words));
        Type("AddressValue", Hex(run.address));
        Type("BytesValue", QString::number(2 * run.words));
        ASSERT_EQ(Table()->rowCount(), run.words);
        StartLog();
        Click("ReadDataButton");
        // Looked at directly after the click: a short read is already over, a long one has just
        // begun.
        EXPECT_EQ(m_tab->IsReading(), run.worker);
        ASSERT_TRUE(WaitForWrite());
        EXPECT_EQ(Message(), "Read complete");
        std::vector<uint16_t> shown;
        for (int i = 0; i < run.words; ++i) {
            EXPECT_EQ(Cell(i, 0), Hex(run.address + i)) << i;
            shown.push_back(uint16_t(ManualTab::ParseNumber(Cell(i, 1))));
        }
        // The expected frames are built from the cells, which ties the table to the bytes that
        // came over the bus.
        EXPECT_EQ(Transfers(Log()), ReadFrames(uint8_t(run.address), shown));
        EXPECT_EQ(Cell(run.words - 1, 0), "0xff");
        // The run that starts at 0xFF has no row for 0xFE. Elsewhere the row is the distance from
        // the start: 62 for a run from 0xC0.
        if (run.address <= 0xFE) {
            EXPECT_EQ(Cell(int(0xFE - run.address), 1), "0xbeef");
        }
    }
}

// A run of all 256 registers with the bus timing on takes about half a
// second: it runs on the worker behind the progress dialog while the window
// keeps answering, nothing else reaches the bridge meanwhile, and the table
// shows what came over the bus.
TEST_F(ManualTabTest, ALongReadRunsBehindTheProgressDialog)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 1.0));
    Build();
    Bench& bench = Bench::Instance();
    bench.SetAsicRegister(0, 0, 0x20, 0x1234);
    bench.SetAsicRegister(0, 0, 0xFE, 0xBEEF);
    Type("AddressValue", "0");
    Type("BytesValue", "512");
    ASSERT_EQ(Table()->rowCount(), 256);

    // A timer ticks every 5 ms on the GUI thread. The longest pause between two ticks shows how
    // long the event loop was ever held up.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    MessageLog debug;
    StartLog();
    QElapsedTimer clock;
    clock.start();
    Click("ReadDataButton");
    EXPECT_LT(clock.elapsed(), 100) << "the click only starts the read";
    ASSERT_TRUE(m_tab->IsReading());
    auto* dialog = m_tab->findChild<QProgressDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->labelText().startsWith("Reading 256 words from 0x0")) << dialog->labelText().toStdString();
    auto* bar = dialog->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 256);
    std::vector<int> values;
    // Connected while the read is under way, so later steps of the bar are recorded for the checks
    // on its order and end value.
    QObject::connect(bar, &QProgressBar::valueChanged, [&values](int v) { values.push_back(v); });
    for (const char* button : {"ReadDataButton", "WriteDataButton", "ChipGetButton", "ChipSelectButton"})
        EXPECT_FALSE(Find<QPushButton>(button)->isEnabled()) << button;

    sinceTick.start();
    ticker.start();
    // Clicks that reach the slots all the same start nothing.
    for (const char* slot : {"on_ReadDataButton_clicked", "on_WriteDataButton_clicked", "on_ChipGetButton_clicked",
                             "on_ChipSelectButton_clicked"})
        QMetaObject::invokeMethod(m_tab.get(), slot);
    ASSERT_TRUE(WaitForWrite(10000));
    ticker.stop();
    const qint64 took = clock.elapsed();
    // 256 words make 512 bridge calls. The lower bound proves that the read was slow enough for
    // the pause measurement to mean something.
    EXPECT_GT(took, 400) << "two bridge calls a word";
    EXPECT_LT(longestGap, 250) << "the window answered all along, the read took " << took << " ms";
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 256) << "the bar ends full";
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // Lets the event loop run so that the finished dialog can be deleted before it is looked for.
    BenchSession::Spin(20);
    EXPECT_EQ(m_tab->findChild<QProgressDialog*>(), nullptr);

    std::vector<BusEvent> log = Log();
    int chipSelectReads = 0;
    for (const BusEvent& e : log) {
        EXPECT_TRUE(IsTransfer(e) || e.kind == BusEvent::Kind::GetChipSelect) << int(e.kind);
        // Exactly one query is expected for the whole run, so a second one would mean that a
        // refused click got through.
        chipSelectReads += e.kind == BusEvent::Kind::GetChipSelect ? 1 : 0;
    }
    EXPECT_EQ(chipSelectReads, 1) << "the chip select is checked once, before the read";
    std::vector<uint16_t> shown;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(Cell(i, 0), Hex(unsigned(i)));
        shown.push_back(uint16_t(ManualTab::ParseNumber(Cell(i, 1))));
    }
    EXPECT_EQ(Transfers(log), ReadFrames(0, shown));
    EXPECT_EQ(Cell(0x20, 1), "0x1234");
    EXPECT_EQ(Cell(0xFE, 1), "0xbeef");
    EXPECT_EQ(Message(), "Read complete");
    EXPECT_FALSE(MessageIsError());
    EXPECT_EQ(debug.Count("Read complete"), 1);
    for (const char* button : {"ReadDataButton", "WriteDataButton", "ChipGetButton", "ChipSelectButton"})
        EXPECT_TRUE(Find<QPushButton>(button)->isEnabled()) << button;
}

// A long read left or cancelled ends after the word under way: the words
// read so far are shown, and nothing more goes to the bridge.
TEST_F(ManualTabTest, ALongReadStopsWhenTheTabIsLeftOrTheDialogCancelled)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 1.0));
    Build();
    Type("AddressValue", "0");
    Type("BytesValue", "512");
    // Both ways of stopping run on the same tab, so the second round also shows that a stopped
    // read can be started anew.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "left");
        // Removes the cell items, so that filled rows counted later belong to this round.
        Table()->clearContents();
        Click("ReadDataButton");
        ASSERT_TRUE(m_tab->IsReading());
        // The full run takes about half a second; 60 ms leaves it somewhere in the middle.
        BenchSession::Spin(60);
        QElapsedTimer clock;
        clock.start();
        if (cancel) {
            auto* dialog = m_tab->findChild<QProgressDialog*>();
            ASSERT_NE(dialog, nullptr);
            QPushButton* button = nullptr;
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == "Cancel")
                    button = b;
            ASSERT_NE(button, nullptr);
            button->click();
            // Cancelling only asks the worker to stop, so its end is awaited. Deactivate() returns
            // with the worker already stopped and needs no wait.
            ASSERT_TRUE(WaitForWrite(2000));
        } else {
            m_tab->Deactivate();
        }
        EXPECT_LT(clock.elapsed(), 100);
        EXPECT_FALSE(m_tab->IsBusy());
        StartLog();
        BenchSession::Spin(30);
        EXPECT_TRUE(Log().empty()) << "no device work after the stop";
        int filled = 0;
        // Rows are filled from the top without gaps, so the first row without an item gives the
        // number of words read.
        while (filled < 256 && Table()->item(filled, 1))
            ++filled;
        EXPECT_GT(filled, 0);
        EXPECT_LT(filled, 256);
        EXPECT_EQ(Message(), QString("Read stopped after %1 of 256 words.").arg(filled));
        EXPECT_TRUE(MessageIsError());
        for (int i = filled; i < 256; ++i)
            ASSERT_EQ(Table()->item(i, 0), nullptr) << i;
        // Deactivate() put the tab to rest; it is activated again before the next round.
        m_tab->Activate();
    }
}

// A transfer that fails in the middle of a long read: the words before it
// as read, zeros after it, and the error, as for a short read.
TEST_F(ManualTabTest, AFailedLongReadStillFillsTheTableAndSaysSo)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    Bench& bench = Bench::Instance();
    bench.SetNoise(0, 0);
    bench.SetSpeed(0, 0);
    Type("AddressValue", "0x10");
    Type("BytesValue", "200");
    MessageLog debug;
    StartLog();
    // Twenty transfers are ten whole words, so the failure hits transfer 21, the address write for
    // 0x1A. 200 bytes are 100 words, more than a short read takes.
    bench.FailTransfersAfter(2 * 10, 1, 0x21);
    Click("ReadDataButton");
    ASSERT_TRUE(m_tab->IsReading());
    ASSERT_TRUE(WaitForWrite());
    std::vector<uint16_t> before;
    for (uint8_t a = 0x10; a < 0x1A; ++a)
        before.push_back(bench.AsicRegister(0, 0, a));
    std::vector<BusEvent> sent;
    for (const BusEvent& e : Log())
        if (IsTransfer(e))
            sent.push_back(e);
    ASSERT_EQ(sent.size(), 21u) << "nothing after the failed frame";
    EXPECT_EQ(sent.back().result, 0x21);
    // The failed frame is dropped, and the other twenty must match the ten words from 0x10 to
    // 0x19.
    sent.pop_back();
    EXPECT_EQ(Transfers(sent), ReadFrames(0x10, before));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(Cell(i, 0), Hex(0x10u + unsigned(i))) << i;
        EXPECT_EQ(Cell(i, 1), i < 10 ? Hex(before[size_t(i)]) : QString("0x0")) << i;
    }
    EXPECT_TRUE(Message().startsWith("Error at read!")) << Message().toStdString();
    EXPECT_TRUE(MessageIsError());
    EXPECT_EQ(debug.Count("Error at read!"), 1);
    EXPECT_EQ(debug.Count("Read complete"), 1);
}

// A write of more rows than a short read takes reads its run back on the
// worker, and only then reports the write complete.
TEST_F(ManualTabTest, ALongWriteReadsBackOnTheWorker)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 1.0));
    Build();
    Bench& bench = Bench::Instance();
    bench.SetNoise(0, 0);
    bench.SetSpeed(0, 0);
    // 80 words from 0x80 reach 0xCF, so row 79, edited below, is register 0xCF.
    ReadRun(0x80, 80);
    ASSERT_EQ(Message(), "Read complete");
    SetValue(0, "0x5a");
    SetValue(79, "0xa5");
    MessageLog debug;
    Click("WriteDataButton");
    // IsReading() turns true once the bytes are out and the read-back has begun.
    ASSERT_TRUE(BenchSession::WaitUntil([this] { return m_tab->IsReading(); }, 5000)) << "the read-back";
    EXPECT_EQ(debug.Count("Write complete!"), 0);
    ASSERT_TRUE(WaitForWrite());
    EXPECT_EQ(Message(), "Write complete!");
    // Filtered in log order: the read-back must report first and the write only after it.
    const QStringList lines = debug.Messages().filter(QRegularExpression("complete"));
    EXPECT_EQ(lines, (QStringList{"Read complete", "Write complete!"}));
    EXPECT_EQ(bench.AsicRegister(0, 0, 0x80) & 0xFF, 0x5A);
    EXPECT_EQ(bench.AsicRegister(0, 0, 0xCF) & 0xFF, 0xA5);
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(Cell(i, 1), Hex(bench.AsicRegister(0, 0, uint8_t(0x80 + i)))) << i;
}

TEST_F(ManualTabTest, AFailedByteEndsTheWriteWithoutReadingBack)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    ReadRun(0x20, 3);
    StartLog();
    // Armed after the rows were read, so it hits the first frame of the write.
    Bench::Instance().FailTransfers(1, 0x21);
    MessageLog debug;
    Click("WriteDataButton");
    ASSERT_TRUE(WaitForWrite());
    std::vector<BusEvent> sent;
    for (const BusEvent& e : Log())
        if (IsTransfer(e))
            sent.push_back(e);
    // Three rows would take six frames and six more for the read-back; a failure must stop all of
    // them.
    ASSERT_EQ(sent.size(), 1u) << "the first frame failed; nothing followed";
    EXPECT_EQ(sent[0].result, 0x21);
    EXPECT_TRUE(Message().startsWith("Error at write!"));
    EXPECT_EQ(debug.Count("Error at write!"), 1);
    EXPECT_EQ(debug.Count("Write complete!"), 0);
}

// A write of 120 bytes lasts long enough to watch the bar move and to press Cancel before it ends.
TEST_F(ManualTabTest, ALongWriteShowsItsProgressAndCanBeCancelled)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    ReadRun(0x80, 120);
    ASSERT_EQ(Message(), "Read complete");
    Click("WriteDataButton");
    ASSERT_TRUE(m_tab->IsWriting());
    EXPECT_FALSE(Find<QPushButton>("ReadDataButton")->isEnabled());
    QProgressDialog* dialog = nullptr;
    // The dialog of a write need not be visible as soon as the click returns, so it is awaited.
    ASSERT_TRUE(BenchSession::WaitUntil([&] {
        dialog = m_tab->findChild<QProgressDialog*>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // The event loop runs while the bytes go out: the bar moves.
    auto* bar = dialog->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // The bar is compared with its value at this moment, because some bytes may already be out.
    const int seen = bar->value();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return bar->value() > seen; }));
    QPushButton* cancel = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "Cancel")
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(WaitForWrite());
    EXPECT_TRUE(Message().startsWith("Write stopped after")) << Message().toStdString();
    EXPECT_TRUE(Find<QPushButton>("ReadDataButton")->isEnabled());
    BenchSession::Spin(20);
    EXPECT_EQ(m_tab->findChild<QProgressDialog*>(), nullptr);
}

TEST_F(ManualTabTest, AShortWriteShowsNoDialog)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    ReadRun(0x20, 3);
    bool shown = false;
    Click("WriteDataButton");
    // The condition is evaluated again and again while the write runs, so it also notes whether
    // the dialog was visible at any of those moments.
    BenchSession::WaitUntil([&] {
        auto* dialog = m_tab->findChild<QProgressDialog*>();
        shown = shown || (dialog && dialog->isVisible());
        return !m_tab->IsBusy();
    });
    EXPECT_FALSE(shown);
    EXPECT_EQ(Message(), "Write complete!");
}

TEST_F(ManualTabTest, DeactivateStopsAWriteAndTheTabGoesWhileOneRuns)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    ReadRun(0x80, 100);
    // Several rounds of starting and stopping show that a stopped write leaves the tab ready for
    // the next.
    for (int round = 0; round < 5; ++round) {
        Click("WriteDataButton");
        ASSERT_TRUE(m_tab->IsWriting());
        BenchSession::Spin(15);
        m_tab->Deactivate();
        EXPECT_FALSE(m_tab->IsBusy());
        EXPECT_TRUE(Message().startsWith("Write stopped after")) << Message().toStdString();
        // Activating and deactivating with no write running must be accepted as well.
        m_tab->Activate();
        m_tab->Deactivate();
    }
    Click("WriteDataButton");
    BenchSession::Spin(15);
    m_tab.reset(); // joins the worker
}

TEST_F(ManualTabTest, AnUnpluggedBridgeAnswersNotConnected)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    ReadRun(0x80, 60);
    Click("WriteDataButton");
    BenchSession::Spin(30);
    // Pulled out 30 ms into the write, so the worker itself meets the loss and has to end with an
    // error instead of hanging.
    Bench::Instance().Unplug(0);
    ASSERT_TRUE(WaitForWrite(3000));
    EXPECT_TRUE(Message().startsWith("Error at write!")) << Message().toStdString();

    const struct {
        const char* button;
        const char* message;
    } clicks[] = {{"ChipGetButton", "Not connected"},
                  {"ChipSelectButton", "Not connected"},
                  {"ReadDataButton", "Not connected!"},
                  {"WriteDataButton", "Not connected"}};
    for (const auto& c : clicks) {
        Click(c.button);
        // The texts are compared in full; only the one for the read ends in an exclamation mark.
        EXPECT_EQ(Message(), c.message) << c.button;
    }
    // Leaving the tab has to work with the bridge gone.
    m_tab->Deactivate();
}

TEST_F(ManualTabTest, RecordingsAndReplaysHaveNoBridge)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("manual.vtr");
    ASSERT_TRUE(BenchSession::StartRecording("rdx", path));
    // Runs the same checks for both kinds of session. It builds its own tab and removes it at the
    // end, so none is alive when the session changes.
    const auto check = [this](const char* what) {
        Build();
        EXPECT_FALSE(Find<QWidget>("CSInc")->isHidden()) << what;
        EXPECT_TRUE(Message().startsWith("Manual access needs a live bridge")) << what;
        for (const char* button : {"ChipGetButton", "ChipSelectButton", "ReadDataButton", "WriteDataButton"})
            EXPECT_FALSE(Find<QPushButton>(button)->isEnabled()) << what << " " << button;
        StartLog();
        // A valid byte count, so that a refusal can only come from the missing bridge.
        Find<QLineEdit>("BytesValue")->setText("2");
        for (const char* slot : {"on_ChipGetButton_clicked", "on_ChipSelectButton_clicked",
                                 "on_ReadDataButton_clicked", "on_WriteDataButton_clicked"}) {
            // Cleared before each call, so every slot has to put up the message itself.
            Find<QLabel>("MessageLabel")->clear();
            QMetaObject::invokeMethod(m_tab.get(), slot);
            EXPECT_TRUE(Message().startsWith("Manual access needs a live bridge")) << what << " " << slot;
        }
        EXPECT_TRUE(Log().empty()) << what;
        m_tab.reset();
    };
    check("recording");
    ASSERT_TRUE(BenchSession::FinishRecording());
    ASSERT_TRUE(BenchSession::OpenReplay(path));
    check("replay");
}

TEST_F(ManualTabTest, InTheWindowAnUnplugDuringALongWriteEndsInTheStartPage)
{
    for (const char* preset : {"rdx", "tsxa", "dvx"}) {
        SCOPED_TRACE(preset);
        MainWindow window(MainWindow::Extended);
        window.show();
        // The device is connected before the tabs are built, since they are made for the connected
        // board.
        ASSERT_TRUE(BenchSession::Connect(preset));
        window.BuildDeviceTabs();
        auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        int index = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == "Manual")
                index = i;
        ASSERT_GE(index, 0);
        tabs->setCurrentIndex(index);
        auto* tab = qobject_cast<ManualTab*>(tabs->widget(index));
        ASSERT_NE(tab, nullptr);
        auto* address = tab->findChild<QLineEdit*>("AddressValue");
        auto* bytes = tab->findChild<QLineEdit*>("BytesValue");
        address->setText("0x80");
        bytes->setText("200");
        // Creates the 100 rows for the run from 0x80 to 0xE3, which is long enough for the write
        // to show its dialog.
        emit bytes->editingFinished();
        tab->findChild<QPushButton*>("ReadDataButton")->click();
        ASSERT_TRUE(BenchSession::WaitUntil([tab] { return !tab->IsBusy(); }));
        tab->findChild<QPushButton*>("WriteDataButton")->click();
        // Waiting for the visible dialog makes sure that the bridge is lost in the middle of the
        // write.
        ASSERT_TRUE(BenchSession::WaitUntil([tab] {
            auto* dialog = tab->findChild<QProgressDialog*>();
            return dialog && dialog->isVisible();
        }));
        // Set up before the unplug so that the message box it causes is seen.
        MessageBoxes boxes;
        Bench::Instance().Unplug(0);
        auto* pages = window.findChild<QStackedWidget*>("LoginContentStacked");
        ASSERT_TRUE(BenchSession::WaitUntil([pages] { return pages->currentIndex() == 0; }, 3000));
        BenchSession::WaitUntil([&boxes] { return !boxes.Seen().empty(); }, 1000);
        // The title is compared as a whole, so a second box would fail the test.
        EXPECT_EQ(boxes.Titles(), "Connection lost!");
        // The device tabs are gone from here on, so the tab pointer is no longer used.
        EXPECT_EQ(tabs->count(), 0);
        window.close();
        // Ends the session inside the loop, because TearDown() runs only after the last preset.
        DeviceManager::DeleteInstance();
    }
}

} // namespace
