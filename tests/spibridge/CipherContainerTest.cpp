#include "CipherContainer.h"
#include "ContainerKey.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace testfiles;

namespace {

const std::vector<uint8_t> Tag = {0x00, 0x41, 0x79, 0x29};

struct ContainerTest : ::testing::Test {
    std::string file = ScratchFile("container");
    ContainerKey key = ContainerKey::BuiltIn();
    void TearDown() override { std::remove(file.c_str()); }

    bool ReadBack(std::string& text, std::string& errors)
    {
        ::testing::internal::CaptureStderr();
        const bool ok = CipherContainer::Read(file, text, key);
        errors = ::testing::internal::GetCapturedStderr();
        return ok;
    }
};

TEST_F(ContainerTest, WriterLayoutAndRoundTrip)
{
    struct Case {
        std::string text;
        size_t fileSize;
        size_t zeroTail; // padding bytes that stay zero
    };
    const Case cases[] = {{"abc", 20, 5}, {"12345678", 20, 0}, {"", 20, 8}, {std::string(9, 'x'), 36, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(CipherContainer::Write(file, c.text, key));
        const std::vector<uint8_t> bytes = ReadBytes(file);
        ASSERT_EQ(bytes.size(), c.fileSize);
        EXPECT_TRUE(std::equal(Tag.begin(), Tag.end(), bytes.begin()));
        for (size_t i = bytes.size() - c.zeroTail; i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], 0) << "padding byte " << i;
        std::string text, errors;
        ASSERT_TRUE(ReadBack(text, errors));
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(ContainerTest, RealMappingDocumentRoundTrips)
{
    const std::string xml = ReadText(MappingSource());
    ASSERT_GT(xml.size(), 1000u);
    ASSERT_TRUE(CipherContainer::Write(file, xml, key));
    std::string text, errors;
    ASSERT_TRUE(ReadBack(text, errors));
    EXPECT_EQ(text, xml);
    // The enciphered bytes do not show the text.
    const std::vector<uint8_t> bytes = ReadBytes(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("JUNO5_Params"), std::string::npos);
}

TEST_F(ContainerTest, BuiltMappingFileMatchesTheSource)
{
    std::string text;
    ASSERT_TRUE(CipherContainer::Read("Qt5Nnp.dll", text)) << "built beside the tests by the build";
    EXPECT_EQ(text, ReadText(MappingSource()));
}

TEST_F(ContainerTest, PlainTextWithoutTagIsReturnedUnchanged)
{
    const std::string cases[] = {"<INI/>", "abcd", std::string("\x00\x41\x79\x30 almost a tag", 18)};
    for (const std::string& plain : cases) {
        WriteText(file, plain);
        std::string text, errors;
        ASSERT_TRUE(ReadBack(text, errors));
        EXPECT_EQ(text, plain);
    }
}

TEST_F(ContainerTest, BadFilesFailCleanlyNamingTheFile)
{
    std::vector<uint8_t> good;
    ASSERT_TRUE(CipherContainer::Encode("some text of a parameter file", good, key));
    std::vector<uint8_t> huge;
    ASSERT_TRUE(CipherContainer::Encode("", huge, key));
    // Flip the stored length to 2^64 - 16 (counter mode: XOR into the ciphertext).
    const uint64_t flip = 0xFFFFFFFFFFFFFFF0ull;
    for (int i = 0; i < 8; ++i)
        huge[4 + i] ^= static_cast<uint8_t>(flip >> (8 * i));

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"3 bytes", {'<', 'a', '>'}},
        {"empty", {}},
        {"tag only", Tag},
        {"tag and 7 bytes", {0x00, 0x41, 0x79, 0x29, 1, 2, 3, 4, 5, 6, 7}},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"length near 2^64", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file, c.bytes);
        std::string text = "previous", errors;
        EXPECT_FALSE(ReadBack(text, errors));
        EXPECT_EQ(text, "previous");
        EXPECT_NE(errors.find(file), std::string::npos) << errors;
    }
}

TEST_F(ContainerTest, MissingFileAndWrongKeyFail)
{
    std::string text, errors;
    std::remove(file.c_str());
    EXPECT_FALSE(ReadBack(text, errors));
    EXPECT_NE(errors.find(file), std::string::npos);

    ASSERT_TRUE(CipherContainer::Write(file, ReadText(MappingSource()), key));
    SetEnv("VANTORA_CONTAINER_KEY", "00112233445566778899aabbccddeeff");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(CipherContainer::Read(file, text));
    ::testing::internal::GetCapturedStderr();
    SetEnv("VANTORA_CONTAINER_KEY", nullptr);
}

TEST(ContainerKeyTest, ParseHexAcceptsExactly32HexDigits)
{
    const std::pair<const char*, bool> cases[] = {
        {"00112233445566778899aabbccddeeff", true},
        {"00112233445566778899AABBCCDDEEFF", true},
        {"00112233445566778899aabbccddeef", false},   // 31 digits
        {"00112233445566778899aabbccddeeff0", false}, // 33
        {"00112233445566778899aabbccddeefg", false},
        {" 0112233445566778899aabbccddeeff", false},
        {"", false},
    };
    for (const auto& c : cases) {
        ContainerKey::Block out{};
        EXPECT_EQ(ContainerKey::ParseHex(c.first, out), c.second) << c.first;
    }
    ContainerKey::Block out{};
    ASSERT_TRUE(ContainerKey::ParseHex("00112233445566778899aabbccddeeff", out));
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[10], 0xAA);
    EXPECT_EQ(out[15], 0xFF);
}

TEST(ContainerKeyTest, EnvironmentReplacesTheBuiltInPair)
{
    const std::string file = ScratchFile("container_key");
    SetEnv("VANTORA_CONTAINER_KEY", "0f0e0d0c0b0a09080706050403020100");
    SetEnv("VANTORA_CONTAINER_IV", "ffeeddccbbaa99887766554433221100");
    ASSERT_TRUE(CipherContainer::Write(file, "site text", ContainerKey::Current()));
    std::string text;
    EXPECT_TRUE(CipherContainer::Read(file, text));
    EXPECT_EQ(text, "site text");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(CipherContainer::Read(file, text, ContainerKey::BuiltIn()));
    ::testing::internal::GetCapturedStderr();
    SetEnv("VANTORA_CONTAINER_KEY", nullptr);
    SetEnv("VANTORA_CONTAINER_IV", nullptr);
    std::remove(file.c_str());
}

TEST(ContainerKeyTest, MalformedEnvironmentFallsBackToTheDefaultAndNamesOnlyTheVariable)
{
    const std::string file = ScratchFile("container_key");
    ASSERT_TRUE(CipherContainer::Write(file, "default text", ContainerKey::BuiltIn()));
    const char* bad = "not-a-key-but-a-secret-value-xyz";
    SetEnv("VANTORA_CONTAINER_IV", bad);
    ::testing::internal::CaptureStderr();
    std::string text;
    const bool ok = CipherContainer::Read(file, text);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    SetEnv("VANTORA_CONTAINER_IV", nullptr);
    std::remove(file.c_str());
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "default text");
    EXPECT_NE(errors.find("VANTORA_CONTAINER_IV"), std::string::npos);
    EXPECT_NE(errors.find("default"), std::string::npos);
    EXPECT_EQ(errors.find(bad), std::string::npos);
}

} // namespace
