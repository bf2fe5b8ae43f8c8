// The ASIC's frame protocol, its EEPROM and the electronic label.

#include "BenchFixture.h"

namespace {

// Drives the simulated ASIC with raw frames and compares the answers with what the bench reports
// for the same registers and EEPROM words. The fixture routes to the ASIC of the rdx bench and
// fills four registers with distinct words, so a test can tell which word came back. An answer
// lags its request by one frame, which is why the expected words start two bytes into a reply. The
// label tests use no frames: they read the EEPROM words from 128 on through the bench, and Packed
// and PackedNumber turn them into text and numbers.
class Asic : public BenchFixture {
protected:
    void SetUp() override
    {
        Use("rdx");
        Route(2, {{3, 0}});
        // The words come out as 0x1030, 0x3032, 0x5034 and 0x7036, so the low byte names the
        // register and no two words are alike.
        for (uint8_t a = 0x30; a < 0x38; a += 2)
            bench.SetAsicRegister(0, 0, a, static_cast<uint16_t>(0x1000 * (a - 0x2F) + a));
    }
    uint16_t Reg(uint8_t a) { return bench.AsicRegister(0, 0, a); }
    static uint16_t Word(const std::vector<uint8_t>& in, size_t at)
    {
        return static_cast<uint16_t>(in[at] << 8 | in[at + 1]);
    }
};

TEST_F(Asic, RegistersAreLittleEndianBytes)
{
    WriteByte(0x30, 0x34);
    WriteByte(0x31, 0x12);
    EXPECT_EQ(Reg(0x30), 0x1234);
    EXPECT_EQ(ReadWord(0x30), 0x1234);
    // The low half comes from 0x31, which holds 0x12, and the high half from the low byte of the
    // next register, 0x3032.
    EXPECT_EQ(ReadWord(0x31), 0x3212) << "an odd address reads the byte pair from there";
}

TEST_F(Asic, ChipIdentificationCannotBeOverwritten)
{
    WriteByte(0x08, 0x55);
    EXPECT_EQ(ReadWord(0x08), 211);
}

TEST_F(Asic, ResponseLagsOneFrame)
{
    // The bytes clocked out during a frame belong to the previous one.
    std::vector<uint8_t> in = WriteRead({0xC0, 0x30, 0xC0, 0x32, 0x00, 0x00});
    EXPECT_EQ(Word(in, 2), Reg(0x30));
    EXPECT_EQ(Word(in, 4), Reg(0x32));
    // Write frames answer nothing useful and prepare nothing.
    in = WriteRead({0x80, 0x30, 0x00, 0x00});
    // The read of 0x32 has already prepared the next word, 0x34, so it comes out while the write
    // frame goes in.
    EXPECT_EQ(Word(in, 0), Reg(0x34)) << "the pending word of the last read is still clocked out";
    EXPECT_EQ(Word(in, 2), 0);
}

TEST_F(Asic, ReadsAutoIncrementByTwo)
{
    Write({0xC0, 0x30});
    std::vector<uint8_t> low = Read(2, false);
    std::vector<uint8_t> high = Read(2, false);
    std::vector<uint8_t> next = Read(2, true);
    EXPECT_EQ(Word(low, 0), Reg(0x30));
    EXPECT_EQ(Word(high, 0), Reg(0x32));
    EXPECT_EQ(Word(next, 0), Reg(0x34));
}

TEST_F(Asic, PipelinedBulkFrame)
{
    std::vector<uint8_t> tx;
    // A 0xE0 frame returns the word after the one just read, so each pair of frames gives 0x30 and
    // 0x32; the next 0xC0 sets the address back.
    for (int i = 0; i < 3; ++i)
        tx.insert(tx.end(), {0xC0, 0x30, 0xE0, 0x00});
    tx.insert(tx.end(), {0x00, 0x00});
    std::vector<uint8_t> in = WriteRead(tx);
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(Word(in, 2 + 2 * k), Reg(k % 2 ? 0x32 : 0x30)) << k;
}

TEST_F(Asic, HalfFrameIsDroppedAtRelease)
{
    Write({0xC0}, true);
    // If the lone 0xC0 were kept, it would pair with this 0x80 and the later frames would be read
    // one byte off.
    Write({0x80, 0x30});
    Write({0xA0, 0x77}, true);
    EXPECT_EQ(Reg(0x30) & 0xFF, 0x77);
}

TEST_F(Asic, EepromReadWriteErase)
{
    bench.SetAsicEeprom(0, 0, 300, 0xBEEF);
    EXPECT_EQ(ReadEepromWord(300), 0xBEEF);
    WriteEepromWord(301, 0x1234);
    EXPECT_EQ(bench.AsicEeprom(0, 0, 301), 0x1234);
    EXPECT_EQ(ReadEepromWord(301), 0x1234);
    // An AND with the old 0x1234 would leave 0x0030 instead.
    WriteEepromWord(301, 0x00F0); // programs as given, not AND-ed
    EXPECT_EQ(bench.AsicEeprom(0, 0, 301), 0x00F0);
    EepromCommand(301, 4);
    EXPECT_EQ(bench.AsicEeprom(0, 0, 301), 0xFFFF);
}

TEST_F(Asic, EepromIgnoresCommandsWhileWriting)
{
    bench.SetTimeScale(1e-3); // a 3 us write on the frozen model clock
    bench.SetAsicEeprom(0, 0, 20, 0x2020);
    WriteEepromWord(400, 0xAAAA);
    WriteEepromWord(401, 0xBBBB);
    EXPECT_EQ(bench.AsicEeprom(0, 0, 400), 0xAAAA);
    EXPECT_EQ(bench.AsicEeprom(0, 0, 401), 0x0000) << "second write came while busy";
    EXPECT_NE(ReadEepromWord(20), 0x2020) << "a read while busy leaves the data register";
    bench.AdvanceTime(1e-5);
    WriteEepromWord(401, 0xBBBB);
    EXPECT_EQ(bench.AsicEeprom(0, 0, 401), 0xBBBB);
    // The write to word 401 has made the EEPROM busy again, so the clock must move once more
    // before the last read; 10 us are longer than the 3 us write.
    bench.AdvanceTime(1e-5);
    EXPECT_EQ(ReadEepromWord(20), 0x2020);
}

TEST_F(Asic, EepromStuckBusyFault)
{
    bench.SetAsicEeprom(0, 0, 20, 0x2020);
    bench.AsicEepromStaysBusy(0, 0, true);
    WriteEepromWord(21, 0x4444);
    EXPECT_NE(bench.AsicEeprom(0, 0, 21), 0x4444);
    EXPECT_NE(ReadEepromWord(20), 0x2020);
    bench.AsicEepromStaysBusy(0, 0, false);
    EXPECT_EQ(ReadEepromWord(20), 0x2020);
}

TEST_F(Asic, RegistersStartFromEepromDefaults)
{
    // Test mapping: KGVPRES/KGVPREC in word 10 and register 0x20, KETAVINI in
    // word 13, Factor in register 0x28.
    EXPECT_EQ(Reg(0x20), bench.AsicEeprom(0, 0, 10));
    EXPECT_EQ(Reg(0x28) & 0xFF, bench.AsicEeprom(0, 0, 13) & 0xFF) << "Factor starts at KETAVINI";
}

// ---- the electronic label --------------------------------------------------

std::string Packed(vbench::Bench& bench, int asic, size_t from, size_t count)
{
    std::string s;
    for (size_t b = from; b < from + count; ++b) {
        // Even bytes are the high half of a word and odd ones the low half: byte 7 is the low half
        // of word 133.
        uint16_t w = bench.AsicEeprom(0, asic, 130 + static_cast<unsigned>(b / 2));
        s += static_cast<char>(b % 2 ? w & 0xFF : w >> 8);
    }
    return s;
}

uint32_t PackedNumber(vbench::Bench& bench, int asic, size_t from)
{
    std::string s = Packed(bench, asic, from, 4);
    uint32_t v = 0;
    // Where char is signed, the cast keeps a byte of 0x80 or more from being sign-extended over
    // the bytes already shifted in.
    for (char c : s)
        v = v << 8 | static_cast<uint8_t>(c);
    return v;
}

// The asic index picks the head; productType is compared with the low four bits of word 141, text
// with the first four packed bytes and serialPrefix with the seventh.
struct LabelCase {
    const char* preset;
    int asic;
    unsigned productType;
    const char* text;
    char serialPrefix;
};

class Label : public BenchFixture, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(Label, LaidOutFromTheMapping)
{
    const LabelCase& c = GetParam();
    Use(c.preset, false);
    // Identifier over words 128 (low) and 129 (high).
    EXPECT_EQ(bench.AsicEeprom(0, c.asic, 128), 0x4B45);
    EXPECT_EQ(bench.AsicEeprom(0, c.asic, 129), 0x4C00);
    EXPECT_EQ(bench.AsicEeprom(0, c.asic, 141) & 0xF, c.productType);
    uint32_t lines = bench.AsicEeprom(0, c.asic, 147) | bench.AsicEeprom(0, c.asic, 148) << 16;
    EXPECT_GT(lines, 0u);
    EXPECT_EQ(Packed(bench, c.asic, 0, 4), c.text);
    EXPECT_EQ(Packed(bench, c.asic, 6, 1)[0], c.serialPrefix);
    EXPECT_GT(PackedNumber(bench, c.asic, 7), 0u);
    EXPECT_GT(PackedNumber(bench, c.asic, 14), 0u);
}

INSTANTIATE_TEST_SUITE_P(Presets, Label,
                         ::testing::Values(LabelCase{"rdx", 0, 1, "RDX1", 'R'},
                                           LabelCase{"tsxa", 0, 4, "TSXA", 'T'},
                                           LabelCase{"dvx", 0, 2, "DVX1", 'D'},
                                           LabelCase{"dvx", 1, 2, "DVX2", 'D'},
                                           LabelCase{"nivo", 0, 0, "TSX1", 'N'}));

using LabelArea = BenchFixture;

TEST_F(LabelArea, BlankHeadIsErasedButKeepsItsParameters)
{
    Use("blank", false);
    // These words run from the identifier to the line count; word 10 holds the gain defaults and
    // lies outside.
    for (unsigned w = 128; w <= 148; ++w)
        EXPECT_EQ(bench.AsicEeprom(0, 0, w), 0xFFFF) << w;
    EXPECT_NE(bench.AsicEeprom(0, 0, 10), 0xFFFF);
}

TEST_F(LabelArea, CorruptedIdentifier)
{
    Use("dvx", false);
    bench.CorruptLabel(0, 1);
    // The two identifier words have changed places.
    EXPECT_EQ(bench.AsicEeprom(0, 1, 128), 0x4C00);
    EXPECT_EQ(bench.AsicEeprom(0, 1, 129), 0x4B45);
    EXPECT_EQ(bench.AsicEeprom(0, 0, 128), 0x4B45) << "the other head keeps its label";
}

TEST_F(LabelArea, DualHeadSerialsDiffer)
{
    Use("dvx", false);
    EXPECT_NE(PackedNumber(bench, 0, 7), PackedNumber(bench, 1, 7));
}

} // namespace
