// The device information tab on the bench presets, on faulty labels and
// reads, and on a recording.

#include "app/core/CoreTestEnvironment.h"

#include "app/BenchSession.h"

#include "DeviceTab.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <memory>
#include <set>

namespace {

// Label rows as the form pairs them.
struct Row {
    // Qt object names from the tab's form. findChild matches them exactly, case included, so an
    // odd spelling such as ReferenceMarklabel has to stay in step with the form.
    const char* label;
    // Also serves as the identity of a row: the failed-items test compares this pointer, so rows
    // are to be copied from the constants below and not built anew.
    const char* value;
};
const Row ProductRow{"ProducttypeLabel", "ProducttypeValue"};
const Row ElectronicsRow{"ElectronicsLabel", "ElectronicsValue"};
const Row ExtendedRow{"ExtProducttypeLabel", "ExtendedProducttypeValue"};
const Row GratingRow{"TeilungsperiodeLabel", "TeilungsperiodeValue"};
const Row PerformanceRow{"PerformanceLabel", "PerformanceValue"};
const Row InterfaceRow{"InterfaceLabel", "InterfaceValue"};
const Row AdditionalRow{"AdditionalInterfaceLabel", "AdditionalInterfaceValue"};
const Row ReferenceRow{"ReferenceMarklabel", "ReferencemarkValue"};
const Row ResolutionRow{"ResolutionLabel", "ResolutionValue"};
const Row SafetyRow{"FunctionalSafetyLabel", "FunctionalSafetyValue"};
const Row SerialRow{"SerialnumberLabel", "SerialnumberValue"};
const Row PitchesRow{"StrichzahlLabel", "StrichzahlValue"};

const char* const NotFound = "Vantora was unable to find the device information on the measuring head.";
const char* const NewerFormat =
    "Information on read head is in a more recent format than supported by Vantora.\n"
    "The information below might be inaccurate.\n"
    "Please check if there is a new version of Vantora available.";

// What each preset's label says (sim/bench/Presets.cpp); null: the reader
// cannot decode the item for this head, so its row is hidden.
struct LabelFacts {
    // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
    // underscores. It is separate from preset because two rows use the dvx preset with different
    // heads.
    const char* name;
    const char* preset;
    int platine; // 0: detected as the start page does
    // Zero-based, handed both to the tab as HeadIndex and to the bench when it looks up or changes
    // a label.
    uint8_t head;
    const char* product;
    const char* electronics;
    const char* extended;
    const char* grating;
    const char* pitches;
    const char* interface;
    const char* referenceMark;
    const char* resolution;
    const char* serial;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the short name in
// messages; without it a failing parameter would appear as a dump of the struct's bytes.
void PrintTo(const LabelFacts& f, std::ostream* os)
{
    *os << f.name;
}

// The order matters: the replay suite at the end picks rows by index (0, 2 and 3), so insert new
// rows at the end or adjust those indices. The texts are UTF-8 because of the µ and ° signs and
// are compared through QString::fromUtf8.
const LabelFacts Presets[] = {
    {"rdx", "rdx", 0, 0, "RDX", "Small AK, external electronics", "RDX - outside", "1000 µm", "3600", "1 Vss",
     "Square Pulse (360° el.)", nullptr, "R40127A"},
    {"tsxa", "tsxa", 0, 0, "TSXA", "TSXA guided system", "TSXA > 34200", "3000 µm", "12000", "Endat 2.2", nullptr,
     "4000 Inc/Pitch", "T1180442B"},
    {"dvx_head1", "dvx", 0, 0, "DVX", "Integrated electronics", nullptr, "500 µm", "20000", "1 Vss",
     "Reference mark every period", nullptr, "D7731A"},
    {"dvx_head2", "dvx", 0, 1, "DVX", "Integrated electronics", nullptr, "500 µm", "20000", "1 Vss",
     "Reference mark every period", nullptr, "D7732A"},
    {"nivo", "nivo", 1, 0, "TSX", "Small AK, external electronics", "TSX - standard", "1000 µm", "3000", "TTL",
     "Square Pulse (360° el.) with/without Limit Switch", nullptr, "N55210C"},
};

bool ConnectTo(const LabelFacts& f)
{
    // Only nivo names a board type (1) and takes the ConnectAs path; the other rows hold 0 and go
    // through plain Connect.
    return f.platine ? BenchSession::ConnectAs(f.preset, f.platine) : BenchSession::Connect(f.preset);
}

// Forwards to the bridge and fails the reads of chosen ASIC EEPROM words, so
// that single label items cannot be read.
class FailingWords : public DataInterface {
public:
    // Shares ownership of the wrapped interface, so it stays alive after the manager has adopted
    // this wrapper in its place.
    FailingWords(std::shared_ptr<DataInterface> inner, std::set<unsigned> words)
        : m_inner(std::move(inner)), m_words(std::move(words))
    {
    }
    int EnumerateDevices() override { return m_inner->EnumerateDevices(); }
    bool Connect(unsigned index) override { return m_inner->Connect(index); }
    bool Connect() override { return m_inner->Connect(); }
    bool Reset() override { return m_inner->Reset(); }
    bool SetPlatineType(PlatineType type) override { return m_inner->SetPlatineType(type); }
    bool Disconnect() override { return m_inner->Disconnect(); }
    bool IsConnected() override { return m_inner->IsConnected(); }
    bool ReadRegister16(unsigned address, uint16_t* out) override { return m_inner->ReadRegister16(address, out); }
    bool ReadSinCosRef(std::vector<RawSample>* samples) override { return m_inner->ReadSinCosRef(samples); }
    bool ReadSinCos(std::vector<RawSample>* samples) override { return m_inner->ReadSinCos(samples); }
    bool ReadRef(std::vector<RawSample>* samples) override { return m_inner->ReadRef(samples); }
    bool ReadEEProm(unsigned word, uint16_t* out) override
    {
        // A listed word fails before the bridge is asked, and out is left untouched. With words
        // {148}, reading 147 is forwarded and reading 148 returns false. Writes and erases of the
        // same word still go through.
        return !m_words.count(word) && m_inner->ReadEEProm(word, out);
    }
    bool ReadFPGA16(unsigned address, uint16_t* out) override { return m_inner->ReadFPGA16(address, out); }
    bool ReadFPGABatch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values) override
    {
        return m_inner->ReadFPGABatch(addresses, values);
    }
    bool WriteFPGA8(unsigned address, uint8_t value) override { return m_inner->WriteFPGA8(address, value); }
    bool ReadExtEEProm(unsigned address, uint8_t* out) override { return m_inner->ReadExtEEProm(address, out); }
    bool WriteExtEEProm(unsigned address, uint8_t value) override { return m_inner->WriteExtEEProm(address, value); }
    bool WriteEEProm(unsigned word, uint16_t value) override { return m_inner->WriteEEProm(word, value); }
    bool EraseEEProm(unsigned word) override { return m_inner->EraseEEProm(word); }
    bool SetJ5ID(uint8_t index) override { return m_inner->SetJ5ID(index); }
    void SetDeviceID(uint8_t index) override { m_inner->SetDeviceID(index); }

private:
    std::shared_ptr<DataInterface> m_inner;
    std::set<unsigned> m_words;
};

class DeviceTabTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The tab has to go first. Left to the fixture's destructor, it would be destroyed after
        // TearDown and so outlive the manager.
        tab.reset();
        DeviceManager::DeleteInstance();
    }

    // Creates a fresh tab with empty fields. Call it after the session is set up and before
    // Activate, which needs the head index.
    void Build(uint8_t head = 0)
    {
        tab = std::make_unique<DeviceTab>();
        tab->HeadIndex = head;
        // Set once per Build and not again before later activations, so tests that activate twice
        // also show that a second reading does not depend on the test setting this flag.
        tab->ReloadPending = true;
    }

    // Searches all descendants of the tab and yields null if no widget has that name. The helpers
    // below use the result unchecked, so each Row must name widgets that exist.
    QLabel* Label(const Row& row) const { return tab->findChild<QLabel*>(row.label); }
    QLineEdit* Value(const Row& row) const { return tab->findChild<QLineEdit*>(row.value); }
    QString Text(const Row& row) const { return Value(row)->text(); }
    // Uses isHidden and not isVisible because the tab is never shown on screen here: isVisible
    // would be false for every child, while isHidden reports only the widget's own hidden state.
    bool Shown(const Row& row) const { return !Label(row)->isHidden() && !Value(row)->isHidden(); }
    // Not the opposite of Shown: if only the label or only the field is hidden, both helpers
    // return false, so a half-hidden row fails either expectation.
    bool Hidden(const Row& row) const { return Label(row)->isHidden() && Value(row)->isHidden(); }
    bool PanelShown() const { return !tab->findChild<QWidget*>("ErrorWidget")->isHidden(); }
    QString PanelText() const { return tab->findChild<QLabel*>("ErrorLabel")->text(); }
    bool BoxEnabled() const { return tab->findChild<QGroupBox*>("DeviceBox")->isEnabled(); }

    // Every row shows the preset's facts, or is hidden where the reader
    // cannot decode the item.
    void ExpectFacts(const LabelFacts& f)
    {
        // A null text means the row must be hidden, and its text is then not checked. For example,
        // rdx has no resolution, so only the hidden state of that row is tested.
        auto expect = [this](const Row& row, const char* text) {
            if (!text) {
                EXPECT_TRUE(Hidden(row)) << row.value;
                return;
            }
            EXPECT_TRUE(Shown(row)) << row.value;
            EXPECT_TRUE(Value(row)->isEnabled()) << row.value;
            EXPECT_EQ(Text(row), QString::fromUtf8(text)) << row.value;
        };
        expect(ProductRow, f.product);
        expect(ElectronicsRow, f.electronics);
        expect(ExtendedRow, f.extended);
        expect(GratingRow, f.grating);
        expect(PitchesRow, f.pitches);
        // This text and those for the additional interface and functional safety are the same for
        // all presets, so they are fixed here and have no field in LabelFacts.
        expect(PerformanceRow, "Standard");
        expect(InterfaceRow, f.interface);
        expect(AdditionalRow, "No additional interface");
        expect(ReferenceRow, f.referenceMark);
        expect(ResolutionRow, f.resolution);
        expect(SafetyRow, "Not supported");
        expect(SerialRow, f.serial);
        // A full reading also has to clear the error panel, which is visible on a newly built tab,
        // and leave the box enabled.
        EXPECT_FALSE(PanelShown());
        EXPECT_TRUE(BoxEnabled());
    }

    std::unique_ptr<DeviceTab> tab;
    // One bench instance is shared by the tests of the process, so changes to it are not undone by
    // destroying the fixture.
    vbench::Bench& bench = vbench::Bench::Instance();
};

class DeviceTabPresets : public DeviceTabTest, public ::testing::WithParamInterface<LabelFacts> {};

TEST_P(DeviceTabPresets, ShowsTheLabelOfTheHead)
{
    const LabelFacts& f = GetParam();
    // ASSERT ends the test here if the connection fails, so the later expectations do not run
    // against a missing device.
    ASSERT_TRUE(ConnectTo(f));
    Build(f.head);
    EXPECT_TRUE(PanelShown()) << "visible until the first activation decides";
    tab->Activate();
    ExpectFacts(f);
    // The line count is the label's 32-bit field, low word first.
    const uint32_t lines = bench.AsicEeprom(0, f.head, 147) | uint32_t(bench.AsicEeprom(0, f.head, 148)) << 16;
    // Checks the field against the raw words as well as the table. A count of 70000 would be
    // stored as 4464 in word 147 and 1 in word 148: 4464 + 1 * 65536 = 70000.
    EXPECT_EQ(Text(PitchesRow), QString::number(lines));
}

TEST_P(DeviceTabPresets, ReadsTheLabelAgainOnEveryActivation)
{
    const LabelFacts& f = GetParam();
    ASSERT_TRUE(ConnectTo(f));
    Build(f.head);
    tab->Activate();
    tab->Deactivate();
    // 4096 is not the line count of any preset, so it can only appear if the second activation
    // really read the label again. The serial number is checked below to show that the rest of the
    // label survived the change.
    bench.SetLabelItem(0, f.head, "Strichzahl", 4096);
    tab->Activate();
    EXPECT_EQ(Text(PitchesRow), QStringLiteral("4096"));
    EXPECT_EQ(Text(SerialRow), QString::fromUtf8(f.serial));
}

INSTANTIATE_TEST_SUITE_P(Bench, DeviceTabPresets, ::testing::ValuesIn(Presets),
                         [](const ::testing::TestParamInfo<LabelFacts>& info) { return std::string(info.param.name); });

TEST_F(DeviceTabTest, BlankHeadShowsTheErrorPanelAndGreysTheBox)
{
    ASSERT_TRUE(BenchSession::Connect("blank", 1));
    Build();
    tab->Activate();
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(PanelText(), QString::fromLatin1(NotFound));
    EXPECT_FALSE(BoxEnabled());
    // This tab never had a good reading, so its fields are still empty. The next test covers the
    // other case, where earlier texts remain. A null QString compares equal to an empty one.
    EXPECT_EQ(Text(ProductRow), QString());
    EXPECT_EQ(Text(SerialRow), QString());
}

TEST_F(DeviceTabTest, ALabelThatGoesAwayKeepsTheFieldsOfTheLastReading)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    tab->Activate();
    // Without a good first reading the checks below would prove nothing: the panel is visible on a
    // new tab anyway, and there would be no texts to keep.
    ASSERT_FALSE(PanelShown());
    bench.CorruptLabel(0, 0);
    tab->Activate();
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(PanelText(), QString::fromLatin1(NotFound));
    EXPECT_FALSE(BoxEnabled());
    EXPECT_EQ(Text(ProductRow), QStringLiteral("RDX"));
    EXPECT_EQ(Text(SerialRow), QStringLiteral("R40127A"));
}

TEST_F(DeviceTabTest, NewerLabelIsShownWithTheWarningAbove)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    // Version 5 is still decoded, but with a warning, so the panel is visible while the box stays
    // enabled. This differs from the not-found case, where the panel comes with a disabled box.
    ASSERT_TRUE(bench.SetLabelItem(0, 0, "LabelVersion", 5));
    Build();
    tab->Activate();
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(PanelText(), QString::fromLatin1(NewerFormat));
    EXPECT_TRUE(BoxEnabled());
    EXPECT_EQ(Text(ProductRow), QStringLiteral("RDX"));
    EXPECT_EQ(Text(ExtendedRow), QStringLiteral("RDX - outside"));
    EXPECT_EQ(Text(PitchesRow), QStringLiteral("3600"));
    EXPECT_EQ(Text(SerialRow), QStringLiteral("R40127A"));
    EXPECT_TRUE(Hidden(ReferenceRow)) << "the reader knows no reference mark codes of this version";

    // Back to a known version: the warning goes.
    ASSERT_TRUE(bench.SetLabelItem(0, 0, "LabelVersion", 2));
    // The same tab is used on purpose, since a new one would not show that an activation takes
    // back a warning set by an earlier one.
    tab->Activate();
    EXPECT_FALSE(PanelShown());
}

TEST_F(DeviceTabTest, LabelBeyondAnyKnownVersionIsNotRead)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    // Compare the test above: version 5 is shown with a warning, version 11 counts as no label at
    // all. The limit between the two is not pinned down by these tests.
    ASSERT_TRUE(bench.SetLabelItem(0, 0, "LabelVersion", 11));
    Build();
    tab->Activate();
    EXPECT_EQ(PanelText(), QString::fromLatin1(NotFound));
    EXPECT_FALSE(BoxEnabled());
    EXPECT_EQ(Text(ProductRow), QString());
}

TEST_F(DeviceTabTest, UndefinedExtendedTypeHidesOnlyItsRow)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    // Code 7 has no text for this product, while code 1 used further down gives "RDX - inside".
    ASSERT_TRUE(bench.SetLabelItem(0, 0, "ExtendedProductType", 7));
    Build();
    tab->Activate();
    EXPECT_TRUE(Hidden(ExtendedRow));
    EXPECT_FALSE(Value(ExtendedRow)->isEnabled());
    // ResolutionRow is left out because the rdx preset hides it even when the label is intact.
    for (const Row& row : {ProductRow, ElectronicsRow, GratingRow, PitchesRow, PerformanceRow, InterfaceRow,
                           AdditionalRow, ReferenceRow, SafetyRow, SerialRow})
        EXPECT_TRUE(Shown(row)) << row.value;
    EXPECT_FALSE(PanelShown());

    // A defined code shows the row again; the field stays as the failure left it.
    ASSERT_TRUE(bench.SetLabelItem(0, 0, "ExtendedProductType", 1));
    tab->Activate();
    EXPECT_TRUE(Shown(ExtendedRow));
    // The text is refreshed although the field is still disabled, so the enabled state says
    // nothing about how recent the text is.
    EXPECT_EQ(Text(ExtendedRow), QStringLiteral("RDX - inside"));
    EXPECT_FALSE(Value(ExtendedRow)->isEnabled());
}

// Words of the real mapping: 130-139 the packed area (serial number), 143
// interface and functional safety, 147-148 the line count.
struct FailCase {
    const char* name;
    // ASIC EEPROM word addresses whose reads are made to fail, not register or byte addresses.
    std::set<unsigned> words;
    // Rows named neither here nor in disabled must stay shown and enabled, so a new case has to
    // list every row its words affect.
    std::vector<Row> hidden;   // label and field hidden
    std::vector<Row> disabled; // field disabled, row stays
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceTabFailedItems : public DeviceTabTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(DeviceTabFailedItems, AffectOnlyTheirRows)
{
    const FailCase& c = GetParam();
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    tab->Activate(); // a first good reading fills every field
    DeviceManager* manager = DeviceManager::Instance();
    // Wraps the interface the manager currently uses, so all words outside c.words still come from
    // the same bench head.
    auto device = std::make_shared<FailingWords>(manager->GetInterface(), c.words);
    // The sensor is rebuilt on the wrapper because the existing one was set up without it and its
    // reads would not meet the failing words. The system type config is taken from the old sensor
    // before Adopt replaces it.
    manager->Adopt(device, std::make_shared<Juno5>(device, manager->GetSensor()->GetSystemTypeConfig(), IncPlatine));
    tab->Activate();

    // The eleven rows that rdx shows on an intact label. ResolutionRow is missing because it is
    // hidden for this preset without any failure.
    const std::vector<Row> all = {ProductRow, ElectronicsRow, ExtendedRow, GratingRow, PitchesRow, PerformanceRow,
                                  InterfaceRow, AdditionalRow, ReferenceRow, SafetyRow, SerialRow};
    auto in = [](const std::vector<Row>& rows, const Row& row) {
        // Compares the pointers, not the characters. This works because both lists hold copies of
        // the same Row constants, which share the address of the name.
        for (const Row& r : rows)
            if (r.value == row.value)
                return true;
        return false;
    };
    for (const Row& row : all) {
        if (in(c.hidden, row)) {
            EXPECT_TRUE(Hidden(row)) << row.value;
            // A hidden row is disabled as well, so the two outcomes differ only in whether the row
            // can still be seen.
            EXPECT_FALSE(Value(row)->isEnabled()) << row.value;
        } else if (in(c.disabled, row)) {
            EXPECT_TRUE(Shown(row)) << row.value;
            EXPECT_FALSE(Value(row)->isEnabled()) << row.value;
        } else {
            EXPECT_TRUE(Shown(row)) << row.value;
            EXPECT_TRUE(Value(row)->isEnabled()) << row.value;
        }
    }
    // Holds in every case, also where word 134 fails: the text then comes from the first reading,
    // made before the wrapper was adopted.
    EXPECT_EQ(Text(SerialRow), QStringLiteral("R40127A")) << "a failed read keeps the text";
    // In the pitches case only the high word 148 fails. The count is then treated as unread as a
    // whole, and the low word alone is not shown as a new value.
    EXPECT_EQ(Text(PitchesRow), QStringLiteral("3600"));
    // Single failed items do not count as a missing label, so neither the box nor the panel reacts
    // to them.
    EXPECT_TRUE(BoxEnabled());
    EXPECT_FALSE(PanelShown());
}

// Each case fails one word. Word 143 hides two rows and leaves the other nine untouched; word 141
// hides five and leaves six. Failed serial number and line count reads only disable the field.
INSTANTIATE_TEST_SUITE_P(
    Reads, DeviceTabFailedItems,
    ::testing::Values(FailCase{"serial", {134}, {}, {SerialRow}}, FailCase{"pitches", {148}, {}, {PitchesRow}},
                      FailCase{"interface_word", {143}, {InterfaceRow, SafetyRow}, {}},
                      FailCase{"product_word", {141},
                               {ProductRow, ElectronicsRow, ExtendedRow, GratingRow, ReferenceRow}, {}}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceTabTest, UnpluggedBridgeShowsTheErrorPanel)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    tab->Activate();
    // Pulled after a good reading, so the tab has to notice the loss on its next activation. The
    // result is the same panel text as for a head without a label.
    bench.Unplug(0);
    tab->Activate();
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(PanelText(), QString::fromLatin1(NotFound));
    EXPECT_FALSE(BoxEnabled());
    tab->Deactivate();
    // The bench outlives this test, so the bridge is plugged in again before the next one uses it.
    bench.Replug(0);
}

TEST_F(DeviceTabTest, WithoutAConnectionNothingEscapes)
{
    // No session is opened in this test; removing the manager makes sure the tab starts without a
    // device. TearDown deletes it once more, so DeleteInstance has to tolerate repeated calls.
    DeviceManager::DeleteInstance();
    Build();
    EXPECT_NO_THROW(tab->Activate());
    EXPECT_EQ(PanelText(), QString::fromLatin1(NotFound));
    EXPECT_FALSE(BoxEnabled());
}

// A replay reads the label from the recorded EEPROM words at the playback time.
class DeviceTabReplay : public DeviceTabTest, public ::testing::WithParamInterface<LabelFacts> {};

TEST_P(DeviceTabReplay, ShowsTheRecordedLabel)
{
    const LabelFacts& f = GetParam();
    // Declared before the playback object, so it is destroyed after it; its destructor removes the
    // directory together with the recording.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("label.vtr"));
    // Takes only the preset name, so there is no separate connect step and f.platine is not
    // applied here.
    ASSERT_TRUE(BenchSession::StartRecording(f.preset, path));
    {
        // The tab shown while recording reads the whole label into the file.
        Build(f.head);
        tab->Activate();
        ExpectFacts(f);
        // The live tab must not be reused for the replay: a failed reading keeps old texts, so
        // leftovers from the bench could pass for recorded values.
        tab.reset();
    }
    ASSERT_TRUE(BenchSession::FinishRecording());

    auto playback = BenchSession::OpenReplay(path);
    ASSERT_TRUE(playback);
    // The tab read the label after the recording had begun, so playback is moved to the end, where
    // all those reads lie in the past.
    playback->Seek(playback->EndTime());
    Build(f.head);
    tab->Activate();
    ExpectFacts(f);
}

TEST_F(DeviceTabTest, AReplayShowsTheWholeLabelRecordedAtTheStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("summary.vtr"));
    // Unlike the test above, no tab is active while recording and playback is not moved, so the
    // label can only come from what the recording start itself stored.
    ASSERT_TRUE(BenchSession::StartRecording("rdx", path));
    ASSERT_TRUE(BenchSession::FinishRecording());
    ASSERT_TRUE(BenchSession::OpenReplay(path));
    Build();
    tab->Activate();
    // The recording start reads the whole label, not only the summary's items.
    EXPECT_EQ(Text(ProductRow), QStringLiteral("RDX"));
    EXPECT_EQ(Text(InterfaceRow), QStringLiteral("1 Vss"));
    EXPECT_EQ(Text(PitchesRow), QStringLiteral("3600"));
    EXPECT_EQ(Text(SerialRow), QStringLiteral("R40127A"));
    // Weaker than Shown: this passes as soon as the label or the field of the row is not hidden.
    EXPECT_FALSE(Hidden(PerformanceRow));
    EXPECT_TRUE(BoxEnabled());
}

// The indices stand for rdx, dvx_head1 and dvx_head2, so the replay is also checked for a second
// head (index 1) of the same preset.
INSTANTIATE_TEST_SUITE_P(Recording, DeviceTabReplay, ::testing::Values(Presets[0], Presets[2], Presets[3]),
                         [](const ::testing::TestParamInfo<LabelFacts>& info) { return std::string(info.param.name); });

} // namespace
