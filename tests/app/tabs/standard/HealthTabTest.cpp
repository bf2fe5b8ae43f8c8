// The signal adjustment tab: zones from the thresholds, values and the
// OK/warning sign while the head's registers change on the bench, the dual
// head, a replay, an unplugged bridge and its worker's life.

#include "app/core/CoreTestEnvironment.h"

#include "app/BenchSession.h"
#include "app/widgets/WidgetPixels.h"

#include "Colors.h"
#include "HealthBar.h"
#include "HealthTab.h"

#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>

namespace {

// Both texts are compared whole with the label of the sign, so a new wording in the tab has to be
// copied here letter for letter.
const QString OkText = QStringLiteral("Mesuring head is within tolerance levels.");
const QString WarningText =
    QStringLiteral("Measuring head is reaching its compensation limit! Please check your assembly!");

// The gauges' parameter names in the order of the form's rows.
const char* const Keys[] = {"FunctionalReserve", "AmplitudeSin", "AmplitudeCos", "Phase", "OffsetSin", "OffsetCos"};

// A sensor that notes which health values are asked for and can answer some
// of them with fixed values; everything else comes from the bench.
class ScriptedSensor : public Juno5 {
public:
    using Juno5::Juno5;

    // The name is noted before the lookup, so a scripted answer shows up in Asked() as well. The
    // lock ends with the inner block: the bench read that follows may take its time without
    // holding up Answer() or Asked() on the test's thread.
    float GetHealth(const QString& name, bool* available) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_asked.push_back(name);
            const auto it = m_values.find(name);
            if (it != m_values.end())
                return it->second;
        }
        return Juno5::GetHealth(name, available);
    }
    void Answer(const QString& name, float value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values[name] = value;
    }
    // Hands out a copy made under the lock, so a test can walk through it while a running worker
    // goes on adding names.
    std::vector<QString> Asked()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }

private:
    // Guards both containers below, which the tab's worker and the test's thread use at the same
    // time.
    std::mutex m_mutex;
    std::map<QString, float> m_values;
    std::vector<QString> m_asked;
};

// The same red and yellow for phase, amplitude and offset.
SystemTypeConfig Thresholds(double red, double yellow, double reserveRed)
{
    // The limits count inwards from the ends of the scale. Red 20 and yellow 40 give red beyond
    // ±80 %, yellow between ±60 % and ±80 % and green within ±60 %. The functional reserve runs
    // from 0 to 100 % and takes just a red limit.
    SystemTypeConfig c;
    c.SystemType = QStringLiteral("Test");
    c.PhaseRed = c.AmplitudeRed = c.OffsetRed = red;
    c.PhaseYellow = c.AmplitudeYellow = c.OffsetYellow = yellow;
    c.FunctionalReserveRed = reserveRed;
    return c;
}

// The fixture does not connect by itself, because the tests need different heads, time settings or
// no connection. The usual order in a test is Connect, then Script() if thresholds or answers are
// needed, then Build() and Activate().
class HealthTabTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The tab goes first because its worker may still be reading through the sensor that the
        // device manager holds.
        tab.reset();
        DeviceManager::DeleteInstance();
    }

    // Builds the tab without activating it, so a test can still change registers or show the form.
    // The head index counts from 0: 1 stands for head #2. A tab already held is destroyed once the
    // new one has been constructed.
    void Build(bool showFunctionalReserve = true, uint8_t head = 0)
    {
        tab = std::make_unique<HealthTab>(showFunctionalReserve);
        tab->HeadIndex = head;
        tab->ReloadPending = true;
    }

    // Replaces the connection's sensor by a scripted one with these thresholds.
    std::shared_ptr<ScriptedSensor> Script(SystemTypeConfig configuration, int platine = IncPlatine)
    {
        // Needs an existing connection, since the scripted sensor is put on the interface that the
        // manager already has. The manager and the caller share the sensor, so the test can add
        // answers or look at the requests after the tab has taken it up.
        DeviceManager* manager = DeviceManager::Instance();
        auto sensor = std::make_shared<ScriptedSensor>(manager->GetInterface(), configuration, platine);
        manager->Adopt(manager->GetInterface(), sensor);
        return sensor;
    }

    // The tab must be built and the name must exist in its form, as the pointer found is used
    // without a check. The three helpers below put the name together from key and ending, for
    // example "Phase" and "ValueCurrent" to "PhaseValueCurrent".
    QString Field(const QString& name) const { return tab->findChild<QLineEdit*>(name)->text(); }
    QString Current(const char* key) const { return Field(QString::fromLatin1(key) + "ValueCurrent"); }
    QString Min(const char* key) const { return Field(QString::fromLatin1(key) + "ValueMin"); }
    QString Max(const char* key) const { return Field(QString::fromLatin1(key) + "ValueMax"); }
    QString SignText() const { return tab->findChild<QLabel*>("WarningSignText")->text(); }
    // Returns the cache key of the picture in the sign's scene, or 0 if the scene has no pixmap.
    // Copies of one pixmap share the key and a newly created pixmap gets another, so comparing
    // keys shows whether the picture was set anew, even if it looks the same.
    qint64 SignPixmap() const
    {
        auto* view = tab->findChild<QGraphicsView*>("WarningSignSymbol");
        for (QGraphicsItem* item : view->scene()->items())
            if (auto* pixmap = dynamic_cast<QGraphicsPixmapItem*>(item))
                return pixmap->pixmap().cacheKey();
        return 0;
    }

    // Waits until the expected texts stand in their fields together, not one after the other. The
    // map is keyed by pointer and not by text, so it is fit for walking through but not for
    // looking a key up.
    bool WaitForCurrent(const std::map<const char*, QString>& expected, int timeoutMs = 3000)
    {
        const bool ok = BenchSession::WaitUntil(
            [&] {
                for (const auto& e : expected)
                    if (Current(e.first) != e.second)
                        return false;
                return true;
            },
            timeoutMs);
        // The second comparison names the fields that differ after a timeout. A caller that has
        // nothing to skip may therefore ignore the result.
        for (const auto& e : expected)
            EXPECT_EQ(Current(e.first), e.second) << e.first;
        return ok;
    }

    // A register field of the head, written on the bench (where the mapping
    // puts it); the value holds against the live model.
    void SetRegister(const char* name, uint32_t value, int asic = 0)
    {
        // Builds the field's mask from its length and offset and replaces those bits alone: 4 bits
        // at offset 8 give the mask 0x0F00, and the value 5 becomes 0x0500. Bits of the value
        // beyond the field are cut off, and the neighbours in the same word keep their state.
        const ParameterInfo& p = DeviceManager::Instance()->GetSensor()->GetMapping(0)->at(name);
        const uint8_t address = static_cast<uint8_t>(p.RegisterAddress);
        const uint32_t mask = ((1u << p.RegisterLen) - 1) << p.RegisterOffset;
        const uint32_t word = (bench.AsicRegister(0, asic, address) & ~mask) | ((value << p.RegisterOffset) & mask);
        bench.SetAsicRegister(0, asic, address, static_cast<uint16_t>(word));
    }
    // The factory value of a field, from the head's EEPROM.
    uint32_t Factory(const char* name, int asic = 0)
    {
        // The shift binds tighter than the bitwise and, so the word is first moved down by the bit
        // offset and then cut to the field's length. The field has to lie within one EEPROM word.
        const ParameterInfo& p = DeviceManager::Instance()->GetSensor()->GetMapping(0)->at(name);
        return bench.AsicEeprom(0, asic, static_cast<unsigned>(p.EEPromSlot)) >> p.EEPromBitOffset &
               ((1u << p.EEPromBitLen) - 1);
    }
    // The steps count from the factory value and not from the register's present one. Shift(name,
    // 0) thus restores the head, and 20 steps after an earlier 50 end at 20, not at 70.
    void Shift(const char* name, int steps, int asic = 0)
    {
        SetRegister(name, static_cast<uint32_t>(static_cast<int>(Factory(name, asic)) + steps), asic);
    }

    std::unique_ptr<HealthTab> tab;
    // The bench is one shared object, so what a test sets there is seen by the sensor of the
    // connection without further wiring.
    vbench::Bench& bench = vbench::Bench::Instance();
};

// Register changes on the rdx head and what the tab makes of them with the
// shipped thresholds (band +-60 %, functional reserve red 25 %).
struct RegisterCase {
    // The texts are what the fields show after the change. The steps are added to the factory
    // value of the named register field.
    const char* name;
    const char* parameter; // null: nothing changed
    int steps;
    const char* ampSin;
    const char* ampCos;
    const char* phase;
    const char* offSin;
    const char* offCos;
    const char* reserve;
    bool warning;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name on a
// failure instead of the bytes of the structure.
void PrintTo(const RegisterCase& c, std::ostream* os)
{
    *os << c.name;
}

class HealthTabRegisters : public HealthTabTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(HealthTabRegisters, ValuesAndSignFollowTheHead)
{
    const RegisterCase& c = GetParam();
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    // Without noise the values stand still, so the whole percent figures can be compared exactly.
    bench.SetNoise(0, 0);
    Build();
    tab->Activate();
    // The undisturbed state is awaited first. It proves that the sign starts at OK and that a
    // later warning comes from the shift below.
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"}, {"FunctionalReserve", "100%"}}));
    EXPECT_EQ(SignText(), OkText);
    if (c.parameter)
        Shift(c.parameter, c.steps);
    WaitForCurrent({{"AmplitudeSin", c.ampSin},
                    {"AmplitudeCos", c.ampCos},
                    {"Phase", c.phase},
                    {"OffsetSin", c.offSin},
                    {"OffsetCos", c.offCos},
                    {"FunctionalReserve", c.reserve}});
    // The sign is looked at after the values have arrived, since before that it could still belong
    // to the factory state.
    EXPECT_EQ(SignText(), c.warning ? WarningText : OkText);
    tab->Deactivate();
}

// The cases at 70 and 71 steps enclose the edge of the band: 70 steps show 60 % and are still
// accepted, 71 show 61 % and warn. The gain cases lower the functional reserve, while the offset
// and phase cases leave it at 100 %. The phase moves less per step, 40 steps giving 19 %.
INSTANTIATE_TEST_SUITE_P(
    Rdx, HealthTabRegisters,
    ::testing::Values(
        RegisterCase{"nominal", nullptr, 0, "0%", "0%", "0%", "0%", "0%", "100%", false},
        RegisterCase{"sine_gain_up", "KGVPRES", 50, "43%", "0%", "0%", "0%", "0%", "86%", false},
        RegisterCase{"sine_gain_at_the_band", "KGVPRES", 70, "60%", "0%", "0%", "0%", "0%", "75%", false},
        RegisterCase{"sine_gain_beyond", "KGVPRES", 71, "61%", "0%", "0%", "0%", "0%", "75%", true},
        RegisterCase{"cosine_gain_at_the_band", "KGVPREC", -70, "0%", "-60%", "0%", "0%", "0%", "75%", false},
        RegisterCase{"cosine_gain_beyond", "KGVPREC", -71, "0%", "-61%", "0%", "0%", "0%", "75%", true},
        RegisterCase{"sine_offset_up", "KOMPS", 50, "0%", "0%", "0%", "43%", "0%", "100%", false},
        RegisterCase{"cosine_offset_beyond", "KOMPC", 71, "0%", "0%", "0%", "0%", "61%", "100%", true},
        RegisterCase{"phase_up", "KDTAPHIF", 40, "0%", "0%", "19%", "0%", "0%", "100%", false},
        RegisterCase{"phase_overflow", "KDTAPHIF", 110, "0%", "0%", "100%", "0%", "0%", "100%", true},
        RegisterCase{"sine_gain_overflow", "KGVPRES", 100, "100%", "0%", "0%", "0%", "0%", "0%", true}),
    [](const ::testing::TestParamInfo<RegisterCase>& info) { return std::string(info.param.name); });

// With the ASIC's compensation on, a head moved out of its gap raises both
// gains (rdx: sine 142, cosine 137 at the factory) by what the signal lacks.
TEST_F(HealthTabTest, MovingTheHeadOutOfItsGapShowsTheCompensation)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    bench.SetCompensation(0, 0, true);
    Build();
    tab->Activate();
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"}, {"AmplitudeCos", "0%"}, {"FunctionalReserve", "100%"}}));

    // The offset stays inside the band: 39 % is below 60 %, and a reserve of 64 % is above its red
    // limit of 25 %.
    bench.SetMountingOffset(0, 0, 0.12); // 46 steps
    EXPECT_TRUE(WaitForCurrent({{"AmplitudeSin", "39%"}, {"AmplitudeCos", "39%"}, {"FunctionalReserve", "64%"}}));
    EXPECT_EQ(SignText(), OkText);

    // The two gains start from different factory values, so the same 82 steps come out as 71 % and
    // 70 %. Either one is beyond 60 % and brings the warning whatever the reserve says.
    bench.SetMountingOffset(0, 0, 0.16); // 82 steps: beyond the band
    EXPECT_TRUE(WaitForCurrent({{"AmplitudeSin", "71%"}, {"AmplitudeCos", "70%"}, {"FunctionalReserve", "25%"}}));
    EXPECT_EQ(SignText(), WarningText);
    EXPECT_EQ(Current("Phase"), QStringLiteral("0%"));
    EXPECT_EQ(Current("OffsetSin"), QStringLiteral("0%"));

    // Back in the gap the current values and the sign recover, but the extremes must keep what was
    // reached on the way.
    bench.SetMountingOffset(0, 0, 0);
    EXPECT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"}, {"FunctionalReserve", "100%"}}));
    EXPECT_EQ(SignText(), OkText);
    EXPECT_EQ(Max("AmplitudeSin"), QStringLiteral("71%"));
    EXPECT_EQ(Min("FunctionalReserve"), QStringLiteral("25%"));
}

TEST_F(HealthTabTest, PollReadsEveryValueInTheOrderOfTheGauges)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    auto sensor = Script(Thresholds(20, 40, 25));
    Build(false);
    tab->Activate();
    // Twelve requests are two full rounds of six, enough to show that the order repeats.
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return sensor->Asked().size() >= 12; }));
    // Stopping the worker before the list is taken makes the list final. The last round may be cut
    // short, which the comparison below allows.
    tab->Deactivate();
    const std::vector<QString> asked = sensor->Asked();
    const char* const order[] = {"AmplitudeSin", "AmplitudeCos", "OffsetCos", "Phase", "OffsetSin",
                                 "FunctionalReserve"};
    // The index modulo six picks the expected name, so request 7 must be the second of its round,
    // "AmplitudeCos". A skipped, doubled or additional request would shift what follows and fail.
    for (size_t i = 0; i < asked.size(); ++i)
        EXPECT_EQ(asked[i], QString::fromLatin1(order[i % 6])) << i;
}

// Values as the sensor gives them against the thresholds of a configuration.
struct ValueCase {
    // A function instead of a finished configuration, because the cases are built while the tests
    // are being registered. Loading a folder and checking the result belongs into the running
    // test.
    SystemTypeConfig (*limits)();
    const char* name;
    const char* key;
    float value;
    const char* text;
    bool warning;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class HealthTabValues : public HealthTabTest, public ::testing::WithParamInterface<ValueCase> {};

// One value is scripted and the other five come from the untouched head, which is well inside its
// limits. The sign therefore depends on the scripted value alone.
TEST_P(HealthTabValues, ToleranceIsTheGreenZone)
{
    const ValueCase& c = GetParam();
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    auto sensor = Script(c.limits());
    // The answer is set before the activation, so the first poll already gets it.
    sensor->Answer(QString::fromLatin1(c.key), c.value);
    Build(false);
    tab->Activate();
    WaitForCurrent({{c.key, c.text}});
    EXPECT_EQ(SignText(), c.warning ? WarningText : OkText);
}

// Red 20, yellow 40, functional reserve red 25.
SystemTypeConfig CommonLimits()
{
    return Thresholds(20, 40, 25);
}

// The text is rounded but the tolerance is judged on the unrounded value: 60.2 shows "60%" and
// warns, while 60.0 shows the same text and does not. Likewise 24.6 shows "25%" and is below the
// red limit of 25.
INSTANTIATE_TEST_SUITE_P(
    Edges, HealthTabValues,
    ::testing::Values(ValueCase{CommonLimits, "rounded_to_whole_percent", "AmplitudeSin", -37.4f, "-37%", false},
                      ValueCase{CommonLimits, "phase_at_the_upper_edge", "Phase", 60.0f, "60%", false},
                      ValueCase{CommonLimits, "phase_at_the_lower_edge", "Phase", -60.0f, "-60%", false},
                      ValueCase{CommonLimits, "phase_just_beyond", "Phase", 60.2f, "60%", true},
                      ValueCase{CommonLimits, "offset_just_beyond", "OffsetCos", -60.3f, "-60%", true},
                      ValueCase{CommonLimits, "amplitude_in_the_red", "AmplitudeCos", 95.0f, "95%", true},
                      ValueCase{CommonLimits, "reserve_at_red", "FunctionalReserve", 25.0f, "25%", false},
                      ValueCase{CommonLimits, "reserve_below_red", "FunctionalReserve", 24.6f, "25%", true}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST_F(HealthTabTest, StandardModeStillWarnsOnLowFunctionalReserve)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    // The red limit of 90 % makes the reserve the sole reason for a warning, as the amplitude's 43
    // % stays within its band of 60 %.
    Script(Thresholds(20, 40, 90));
    Build(false);
    // The form has to be shown for the next check to mean something: in a window that is not
    // shown, isVisible() is false for its children anyway.
    tab->show();
    EXPECT_FALSE(tab->findChild<QWidget*>("FunctionalReserveFrame")->isVisible());
    Shift("KGVPRES", 50);
    tab->Activate();
    WaitForCurrent({{"AmplitudeSin", "43%"}, {"FunctionalReserve", "86%"}});
    EXPECT_EQ(SignText(), WarningText) << "86 % is below the reserve's red of 90 %";
    EXPECT_EQ(Min("FunctionalReserve"), QStringLiteral("86%")) << "written while hidden";
}

TEST_F(HealthTabTest, SignChangesOnlyOnATransition)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    // Taken before the activation, so the check further down also covers the first poll: an OK
    // result must leave the initial picture in place.
    const qint64 ok = SignPixmap();
    tab->Activate();
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"}}));
    BenchSession::Spin(300);
    EXPECT_EQ(SignPixmap(), ok) << "no transition, no new picture";

    // 80 steps show 69 %, clearly beyond the band of 60 %, so the sign has to change over.
    Shift("KGVPRES", 80);
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "69%"}}));
    EXPECT_EQ(SignText(), WarningText);
    const qint64 warning = SignPixmap();
    EXPECT_NE(warning, ok);
    BenchSession::Spin(350);
    EXPECT_EQ(SignPixmap(), warning) << "set once while the value stays out of tolerance";

    // Zero steps bring back the factory value and with it the second transition. The picture is
    // compared with the warning's and not with the first one, because a picture set again may
    // carry a new key.
    Shift("KGVPRES", 0);
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"}}));
    EXPECT_EQ(SignText(), OkText);
    const qint64 back = SignPixmap();
    EXPECT_NE(back, warning);
    BenchSession::Spin(350);
    EXPECT_EQ(SignPixmap(), back);
}

TEST_F(HealthTabTest, MinMaxFollowTheExtremesAndReset)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Build();
    // The shift comes before the activation, so 43 % is the first value the tab sees. The minimum
    // must then follow down to 0 %, and the later 17 % lies between the two and must move neither.
    Shift("KGVPRES", 50);
    tab->Activate();
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "43%"}}));
    Shift("KGVPRES", 0);
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"}}));
    Shift("KGVPRES", 20);
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "17%"}}));
    EXPECT_EQ(Min("AmplitudeSin"), QStringLiteral("0%"));
    EXPECT_EQ(Max("AmplitudeSin"), QStringLiteral("43%"));
    EXPECT_EQ(Min("FunctionalReserve"), QStringLiteral("86%"));
    EXPECT_EQ(Max("FunctionalReserve"), QStringLiteral("100%"));

    // click() runs the connected slot before it returns, so the next check sees the fields as the
    // reset itself leaves them.
    tab->findChild<QPushButton*>("MinMaxReset")->click();
    // The fields are not cleared; the next poll writes the unchanged value into both.
    EXPECT_EQ(Max("AmplitudeSin"), QStringLiteral("43%"));
    // The maximum is waited for because its old text, 43 %, differs from the value to come. After
    // that, minimum, maximum and current value must agree on the six gauges.
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Max("AmplitudeSin") == QStringLiteral("17%"); }));
    for (const char* key : Keys) {
        EXPECT_EQ(Min(key), Current(key)) << key;
        EXPECT_EQ(Max(key), Current(key)) << key;
    }
}

// Thresholds of a system-type configuration folder, loaded as the device
// manager loads the shipped one and looked up by the same system type.
SystemTypeConfig LoadedConfiguration(const QString& folder)
{
    std::vector<SystemTypeConfig> list;
    // A function that returns a value cannot use the fatal ASSERT macros, so a failed load is
    // noted here and the lookup still runs.
    EXPECT_TRUE(SystemTypeConfig::LoadConfigurationFolder(folder, list)) << folder.toStdString();
    return SystemTypeConfig::FindSystemType(list, QStringLiteral("Default"));
}

// Zones painted from the thresholds, on every gauge; a value is needed, else
// the grey cover lies over them.
struct ZoneCase {
    const char* name;
    std::function<SystemTypeConfig()> configuration; // null: the shipped one of the connection
};

void PrintTo(const ZoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class HealthTabZones : public HealthTabTest, public ::testing::WithParamInterface<ZoneCase> {};

// Samples the painted bars a little to either side of each limit and compares the colours there.
// The expected positions are computed from the configuration in use, so the same test serves the
// three sets of thresholds.
TEST_P(HealthTabZones, EveryGaugeCountsInwardsFromBothEndsWithItsGroupsLimits)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    if (GetParam().configuration)
        Script(GetParam().configuration());
    // Read back from the sensor, so it holds the scripted limits where the case has some and
    // otherwise those of the connection.
    const SystemTypeConfig c = DeviceManager::Instance()->GetSensor()->GetSystemTypeConfig();
    Build();
    tab->resize(1279, 921);
    tab->show();
    tab->Activate();
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"},
                                {"AmplitudeCos", "0%"},
                                {"Phase", "0%"},
                                {"OffsetSin", "0%"},
                                {"OffsetCos", "0%"},
                                {"FunctionalReserve", "100%"}}));
    // The values are there and the grey covers gone. With the worker stopped, nothing changes the
    // bars while they are painted into images.
    tab->Deactivate();

    const int y = 8; // inside the band, above the signs
    const struct {
        const char* gauge;
        double red, yellow;
    } symmetric[] = {{"PhaseBar", c.PhaseRed, c.PhaseYellow},
                     {"AmplitudeBarSin", c.AmplitudeRed, c.AmplitudeYellow},
                     {"AmplitudeBarCos", c.AmplitudeRed, c.AmplitudeYellow},
                     {"OffsetBarSin", c.OffsetRed, c.OffsetYellow},
                     {"OffsetBarCos", c.OffsetRed, c.OffsetYellow}};
    for (const auto& g : symmetric) {
        SCOPED_TRACE(g.gauge);
        const QImage image = Painted(*tab->findChild<HealthBar*>(QLatin1String(g.gauge)));
        // Maps the scale from -100 to 100 onto the image's width. In an image 400 pixels wide, -77
        // lies at (-77 + 100) / 200 * 400 = 46.
        auto x = [&](double v) { return static_cast<int>((v + 100) / 200 * image.width()); };
        // Two samples per limit, 3 % before and after it. Red 20 and yellow 40 give red at -83,
        // yellow at -77 and -63 and green at -57, and the mirror image on the right. Yellow has to
        // exceed red by more than 3, or a sample would fall into the wrong zone.
        const struct {
            double at;
            QColor colour;
        } samples[] = {{-100 + g.red - 3, RedColor},       {-100 + g.red + 3, YellowColor},
                       {-100 + g.yellow - 3, YellowColor}, {-100 + g.yellow + 3, GreenColor},
                       {100 - g.yellow - 3, GreenColor},   {100 - g.yellow + 3, YellowColor},
                       {100 - g.red - 3, YellowColor},     {100 - g.red + 3, RedColor}};
        for (const auto& s : samples)
            EXPECT_TRUE(PixelNear(image, x(s.at), y, s.colour)) << s.at;
    }

    // The reserve's scale begins at 0 and has its single limit on the left: with red 25 the
    // samples lie at 22 % and 28 %. The check in the middle expects green, so the red limit has to
    // stay below 50.
    const QImage reserve = Painted(*tab->findChild<HealthBar*>("FunctionalReserveBar"));
    const int w = reserve.width();
    const double red = c.FunctionalReserveRed;
    EXPECT_TRUE(PixelNear(reserve, static_cast<int>((red - 3) / 100 * w), y, RedColor));
    EXPECT_TRUE(PixelNear(reserve, static_cast<int>((red + 3) / 100 * w), y, GreenColor));
    EXPECT_TRUE(PixelNear(reserve, w / 2, reserve.height() - 8, GreenColor)) << "no centre line";
}

// Red 8/16/28 and yellow 24/36/46 for phase, amplitude and offset,
// functional reserve red 35.
SystemTypeConfig LimitsPerGroup()
{
    // The macro has to be a string literal, as it is joined with the folder name at compile time.
    // The yellow limits put the ends of the green bands at ±76 for phase, ±64 for amplitude and
    // ±54 for offset, so a gauge using another group's limits gives a different result.
    return LoadedConfiguration(QStringLiteral(VANTORA_STANDARD_FIXTURES "/Configuration"));
}

// The null pointer becomes an empty std::function, which tests as false and leaves the
// connection's own sensor in place. The case with distinct limits is the one that notices groups
// mixed up.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, HealthTabZones,
    ::testing::Values(ZoneCase{"shipped_red20_yellow40", nullptr},
                      ZoneCase{"red10_yellow30", [] { return Thresholds(10, 30, 30); }},
                      ZoneCase{"distinct_per_group", LimitsPerGroup}),
    [](const ::testing::TestParamInfo<ZoneCase>& info) { return std::string(info.param.name); });

// Each group's tolerance with the limits of that group only: every value
// lies inside its own group's green band and outside another group's, or the
// other way round.
INSTANTIATE_TEST_SUITE_P(
    DistinctLimits, HealthTabValues,
    ::testing::Values(ValueCase{LimitsPerGroup, "amplitude_inside_its_64", "AmplitudeCos", 62.0f, "62%", false},
                      ValueCase{LimitsPerGroup, "amplitude_beyond_its_64", "AmplitudeSin", -66.0f, "-66%", true},
                      ValueCase{LimitsPerGroup, "phase_inside_its_76", "Phase", 74.0f, "74%", false},
                      ValueCase{LimitsPerGroup, "phase_beyond_its_76", "Phase", -78.0f, "-78%", true},
                      ValueCase{LimitsPerGroup, "offset_inside_its_54", "OffsetSin", 52.0f, "52%", false},
                      ValueCase{LimitsPerGroup, "offset_beyond_its_54", "OffsetCos", -56.0f, "-56%", true},
                      ValueCase{LimitsPerGroup, "reserve_above_its_35", "FunctionalReserve", 36.0f, "36%", false},
                      ValueCase{LimitsPerGroup, "reserve_below_its_35", "FunctionalReserve", 34.0f, "34%", true}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// Different fields are shifted on the two heads, so a tab reading the wrong head would show a
// value in the wrong place.
TEST_F(HealthTabTest, EachHeadOfTheDualHeadHasItsTab)
{
    ASSERT_TRUE(BenchSession::Connect("dvx"));
    Shift("KGVPRES", 50, 1);
    Shift("KOMPC", -30, 0);
    // Build() fills the fixture's tab, so the tab of head #2 is moved out before the one of head
    // #1 is built.
    Build(false, 1);
    std::unique_ptr<HealthTab> headTwo = std::move(tab);
    Build(false, 0); // head #1 in tab

    headTwo->Activate();
    // The fixture's helpers look into its own tab, which is head #1 here, hence a separate reader
    // for the other one.
    auto currentOfHeadTwo = [&](const char* key) {
        return headTwo->findChild<QLineEdit*>(QString::fromLatin1(key) + "ValueCurrent")->text();
    };
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return currentOfHeadTwo("AmplitudeSin") == QStringLiteral("43%"); }));
    EXPECT_EQ(currentOfHeadTwo("OffsetCos"), QStringLiteral("0%"));
    headTwo->Deactivate();

    tab->Activate();
    EXPECT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"}, {"OffsetCos", "-26%"}}));
    tab->Deactivate();
    EXPECT_EQ(currentOfHeadTwo("AmplitudeSin"), QStringLiteral("43%")) << "head #2's tab kept its values";
    EXPECT_EQ(currentOfHeadTwo("OffsetCos"), QStringLiteral("0%"));
    headTwo.reset();
}

TEST_F(HealthTabTest, ReplayShowsTheRecordedAdjustment)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("health.vtr"));
    ASSERT_TRUE(BenchSession::StartRecording("rdx", path));
    Build();
    tab->Activate();
    // Waiting for the neutral values puts them into the recording before the registers change.
    // Without that the start of the replay would have nothing of the first state to show.
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"}}));
    Shift("KGVPRES", 50);
    Shift("KOMPC", -30);
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "43%"}, {"OffsetCos", "-26%"}}));
    // The tab and its worker are gone before the recording is finished, as the worker reads
    // through that connection.
    tab.reset();
    ASSERT_TRUE(BenchSession::FinishRecording());

    auto playback = BenchSession::OpenReplay(path);
    ASSERT_TRUE(playback);
    Build();
    tab->Activate();
    EXPECT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"}, {"OffsetCos", "0%"}, {"FunctionalReserve", "100%"}}))
        << "the start of the recording";
    // The position is changed while no worker polls, so the next activation starts with values
    // from the end of the recording.
    tab->Deactivate();
    playback->Seek(playback->EndTime());
    tab->Activate();
    EXPECT_TRUE(WaitForCurrent({{"AmplitudeSin", "43%"}, {"OffsetCos", "-26%"}, {"FunctionalReserve", "86%"}}))
        << "the end of the recording";
    tab->Deactivate();
}

TEST_F(HealthTabTest, UnpluggedBridgeShowsFailedReadsAndDeactivates)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 0.2));
    Build();
    tab->Activate();
    ASSERT_TRUE(WaitForCurrent({{"AmplitudeSin", "0%"}}));
    // From here on the reads fail, and the tab shows what the failed reads yield instead of
    // keeping the last good values.
    bench.Unplug(0);
    // Unreadable overflow registers give -100, the phase's unchecked reads 255 against 0.
    EXPECT_TRUE(WaitForCurrent({{"AmplitudeSin", "-100%"},
                                {"AmplitudeCos", "-100%"},
                                {"OffsetSin", "-100%"},
                                {"OffsetCos", "-100%"},
                                {"Phase", "50%"},
                                {"FunctionalReserve", "0%"}}));
    EXPECT_EQ(SignText(), WarningText);
    QElapsedTimer timer;
    timer.start();
    tab->Deactivate();
    EXPECT_LT(timer.elapsed(), 1000) << "the worker stops at the next value";
    tab.reset();
}

TEST_F(HealthTabTest, WorkerSurvivesQuickSwitchingAndClosing)
{
    ASSERT_TRUE(BenchSession::Connect("dvx", -2, 0.05));
    // The fixed seed gives the same sequence of pauses in every run. They last 0 to 12 ms, so the
    // switches hit the worker at different stages.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, 12);
    // This tab lives through the whole loop, while the other is built anew in each round, so two
    // tabs take turns on one connection.
    auto other = std::make_unique<HealthTab>(true);
    other->HeadIndex = 1;
    other->ReloadPending = true;
    for (int round = 0; round < 40; ++round) {
        Build(round % 2 == 0);
        tab->Activate();
        BenchSession::Spin(pause(random));
        tab->Deactivate();
        other->Activate();
        BenchSession::Spin(pause(random));
        other->Deactivate();
        tab->Activate();
        tab->Activate(); // activated again without a deactivation in between
        BenchSession::Spin(pause(random));
        // In rounds 0, 3, 6 and so on the tab is deactivated first; in the others it is destroyed
        // while active. The second path makes the destructor itself end the worker.
        if (round % 3 == 0)
            tab->Deactivate();
        tab.reset(); // closed, also while its worker runs
    }
    // After the rounds the connection must still serve a tab, which shows that no worker was left
    // blocking it.
    other->Activate();
    EXPECT_TRUE(BenchSession::WaitUntil(
        [&] { return other->findChild<QLineEdit*>("AmplitudeSinValueCurrent")->text() == QStringLiteral("0%"); }));
    other.reset();
}

TEST_F(HealthTabTest, WithoutAConnectionNothingStarts)
{
    // Removes a device manager with its sensor before the tab is built, so the activation finds
    // nothing to poll and the fields stay empty.
    DeviceManager::DeleteInstance();
    Build();
    EXPECT_NO_THROW(tab->Activate());
    BenchSession::Spin(150);
    EXPECT_EQ(Current("AmplitudeSin"), QString());
    EXPECT_NO_THROW(tab->Deactivate());
}

} // namespace
