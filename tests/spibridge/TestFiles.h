#pragma once

// Small helpers for tests that write scratch files and read the sources.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testfiles {

// A scratch file name of the running test: ctest runs the cases of one
// program in parallel in the same directory.
inline std::string ScratchFile(const std::string& base)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = base;
    if (info != nullptr)
        name += std::string("_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name + ".tmp";
}

inline std::string SourceDir()
{
    // this file lives in tests/spibridge/ of the source tree
    std::string here = __FILE__;
    const size_t cut = here.rfind("tests");
    return cut == std::string::npos ? std::string(".") : here.substr(0, cut);
}

inline std::string MappingSource()
{
    return SourceDir() + "spibridge/mapping/ParameterMapping.xml";
}

inline std::vector<uint8_t> ReadBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& file)
{
    const std::vector<uint8_t> b = ReadBytes(file);
    return std::string(b.begin(), b.end());
}

inline void WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& file, const std::string& text)
{
    WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
}

inline void SetEnv(const char* name, const char* value)
{
#if defined(_WIN32)
    _putenv_s(name, value == nullptr ? "" : value);
#else
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, 1);
#endif
}

} // namespace testfiles
