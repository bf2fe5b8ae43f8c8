#pragma once

// Helpers shared by the fuzz targets: a check that stops the run, a scratch
// file for code that reads from a path, the input taken apart piece by piece,
// and quiet diagnostics.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <system_error>

// A broken property is a finding like a crash: report it and abort.
#define FUZZ_CHECK(condition)                                                                                   \
    do {                                                                                                         \
        if (!(condition)) {                                                                                      \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                  \
            std::abort();                                                                                        \
        }                                                                                                        \
    } while (false)

namespace fuzz {

// Diagnostics of the code under test go nowhere, so that thousands of runs a
// second do not flood the terminal; VANTORA_FUZZ_VERBOSE=1 keeps them.
inline bool Verbose()
{
    static const bool verbose = [] {
        const char* value = std::getenv("VANTORA_FUZZ_VERBOSE");
        return value != nullptr && value[0] == '1';
    }();
    return verbose;
}

inline void SilenceStandardStreams()
{
    if (!Verbose())
        std::cerr.rdbuf(nullptr);
}

// A file of this process in the temporary folder, rewritten for every input.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name, const std::string& extension = ".tmp")
    {
        std::random_device random;
        std::error_code code;
        std::filesystem::path folder = std::filesystem::temp_directory_path(code);
        if (code)
            folder = ".";
        m_path = folder / ("vantora_fuzz_" + name + "_" + std::to_string(random()) + extension);
    }
    ~ScratchFile()
    {
        std::error_code code;
        std::filesystem::remove(m_path, code);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string PathString() const { return m_path.string(); }

    void Write(const uint8_t* data, size_t size) const
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        if (size > 0)
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        FUZZ_CHECK(out.good());
    }

private:
    std::filesystem::path m_path;
};

// The input taken apart: numbers from the front, bulk bytes from the back, so
// that the two kinds of content mutate independently. Past the end every
// read gives zeros (and Empty() tells).
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_front(0), m_back(size) {}

    bool Empty() const { return m_front >= m_back; }
    size_t Left() const { return m_back - m_front; }

    uint8_t Byte() { return Empty() ? 0 : m_data[m_front++]; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
    uint32_t Long() { return static_cast<uint32_t>(Word()) << 16 | Word(); }
    bool Flag() { return (Byte() & 1) != 0; }
    // A number in 0..limit-1 (limit > 0).
    unsigned Below(unsigned limit) { return static_cast<unsigned>(Word() % limit); }

    // One byte from the back; past the front it gives fallback.
    uint8_t BackByte(uint8_t fallback)
    {
        if (Empty())
            return fallback;
        return m_data[--m_back];
    }

private:
    const uint8_t* m_data;
    size_t m_front;
    size_t m_back;
};

} // namespace fuzz
