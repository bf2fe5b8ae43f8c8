#include "SystemTypeConfig.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char* const Embedded = ":/configuration/Configuration/Default.xml";

std::vector<double> Thresholds(const SystemTypeConfig& c)
{
    return {c.FunctionalReserveRed, c.FunctionalReserveRange, c.PhaseRed, c.PhaseYellow, c.PhaseRange,
            c.AmplitudeRed, c.AmplitudeYellow, c.AmplitudeRange, c.OffsetRed, c.OffsetYellow, c.OffsetRange};
}

QString WriteFile(QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

QByteArray Document(const QByteArray& health, const QByteArray& systemType = "<SystemType SystemType=\"Test\"/>")
{
    return "<?xml version=\"1.0\"?><INI>" + systemType + "<Health>" + health + "</Health></INI>";
}

} // namespace

TEST(SystemTypeConfig, EmbeddedDefaultHoldsTheShippedThresholds)
{
    std::vector<SystemTypeConfig> list;
    ASSERT_TRUE(SystemTypeConfig::LoadConfigurationFolder(":/configuration/Configuration/", list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].FileName, Embedded);
    EXPECT_EQ(list[0].SystemType, "Default");
    EXPECT_EQ(Thresholds(list[0]), (std::vector<double>{25, 0, 20, 40, 0, 20, 40, 0, 20, 40, 0}));
}

struct FileCase {
    const char* what;
    QByteArray content;
    bool loads;
    std::vector<double> thresholds; // when it loads
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

class SystemTypeConfigFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(SystemTypeConfigFile, ParsesOrRefusesWithoutAppending)
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "case.xml", GetParam().content);
    std::vector<SystemTypeConfig> list;
    EXPECT_EQ(SystemTypeConfig::LoadConfigurationFile(path, list), GetParam().loads);
    ASSERT_EQ(list.size(), GetParam().loads ? 1u : 0u);
    if (GetParam().loads) {
        EXPECT_EQ(list[0].SystemType, "Test");
        EXPECT_EQ(list[0].FileName, path);
        EXPECT_EQ(Thresholds(list[0]), GetParam().thresholds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemTypeConfigFile,
    ::testing::Values(
        FileCase{"all four, yellow of the reserve dropped, later element wins",
                 Document("<Param Parameter=\"FunctionalReserve\" Red=\"25\" Yellow=\"99\" Range=\"5\"/>"
                          "<Param Parameter=\"Phase\" Red=\"1\" Yellow=\"2\" Range=\"3\"/>"
                          "<Param Parameter=\"Amplitude\" Red=\"4\" Yellow=\"5\" Range=\"6\"/>"
                          "<Param Parameter=\"Offset\" Red=\"7.5\" Yellow=\"8\" Range=\"9\"/>"
                          "<X Parameter=\"Phase\" Red=\"11\"/>"),
                 true, {25, 5, 11, 0, 0, 4, 5, 6, 7.5, 8, 9}},
        FileCase{"offset missing", Document("<Param Parameter=\"Amplitude\" Red=\"20\" Yellow=\"40\"/>"), true,
                 {0, 0, 0, 0, 0, 20, 40, 0, 0, 0, 0}},
        FileCase{"no health element", "<INI><SystemType SystemType=\"Test\"/></INI>", true,
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        FileCase{"red not a number", Document("<Param Parameter=\"Phase\" Red=\"abc\"/>"), false, {}},
        FileCase{"unknown parameter", Document("<Param Parameter=\"Noise\" Red=\"1\"/>"), false, {}},
        FileCase{"comment inside health", Document("<!-- note --><Param Parameter=\"Phase\" Red=\"1\"/>"), false, {}},
        FileCase{"missing system type attribute", Document("", "<SystemType Name=\"Test\"/>"), false, {}},
        FileCase{"no INI root", "<Other><SystemType SystemType=\"Test\"/></Other>", false, {}},
        FileCase{"not XML", "garbage <", false, {}},
        FileCase{"nested a little inside an entry",
                 Document("<Param Parameter=\"Phase\" Red=\"1\">" + QByteArray("<x>").repeated(20) +
                          QByteArray("</x>").repeated(20) + "</Param>"),
                 true, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        FileCase{"nested 100000 deep (the DOM parser would run out of stack)",
                 Document("<Param Parameter=\"Phase\" Red=\"1\">" + QByteArray("<x>").repeated(100000)), false,
                 {}},
        FileCase{"nested 100000 deep behind a byte that is no UTF-8",
                 Document("<Param Parameter=\"Phase\" Red=\"1\">" + QByteArray("<x>").repeated(100000) + "\xCE"),
                 false, {}},
        FileCase{"larger than 1 MiB", Document("<Param Parameter=\"Phase\" Red=\"1\"/>" + QByteArray(1 << 20, ' ')),
                 false, {}}));

TEST(SystemTypeConfig, MissingFileAndFolderFail)
{
    std::vector<SystemTypeConfig> list;
    EXPECT_FALSE(SystemTypeConfig::LoadConfigurationFile("/nonexistent/x.xml", list));
    EXPECT_FALSE(SystemTypeConfig::LoadConfigurationFolder("/nonexistent/folder/", list));
    EXPECT_TRUE(list.empty());
}

TEST(SystemTypeConfig, FirstLoadedWinsAndLookupIsCaseSensitive)
{
    QTemporaryDir dir;
    std::vector<SystemTypeConfig> list;
    ASSERT_TRUE(SystemTypeConfig::LoadConfigurationFile(
        WriteFile(dir, "a.xml", Document("<Param Parameter=\"Phase\" Red=\"1\"/>")), list));
    ASSERT_TRUE(SystemTypeConfig::LoadConfigurationFile(
        WriteFile(dir, "b.xml", Document("<Param Parameter=\"Phase\" Red=\"2\"/>")), list));
    EXPECT_EQ(SystemTypeConfig::FindSystemType(list, "Test").PhaseRed, 1);
    try {
        SystemTypeConfig::FindSystemType(list, "test");
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Invalid system type!");
    }
}

TEST(SystemTypeConfig, FolderStopsAtTheFirstBadFileKeepingEarlierRecords)
{
    QTemporaryDir dir;
    WriteFile(dir, "bad.xml", Document("<Param Parameter=\"Noise\"/>"));
    WriteFile(dir, "good.xml", Document(""));
    std::vector<SystemTypeConfig> list;
    EXPECT_FALSE(SystemTypeConfig::LoadConfigurationFolder(dir.path(), list));
    EXPECT_LE(list.size(), 1u);
}
