#pragma once

#include "SpibridgeExport.h"

#include <array>
#include <cstdint>
#include <string>

// The 16-byte key and initial counter block of the enciphered container.
// The built-in pair is the default; a site replaces it through the
// environment variables VANTORA_CONTAINER_KEY and VANTORA_CONTAINER_IV
// (32 hex digits each). The pair is never logged or written anywhere.
class SPIBRIDGE_EXPORT ContainerKey {
public:
    static constexpr std::size_t Size = 16;
    using Block = std::array<uint8_t, Size>;

    // The pair in force now: built-in, with each half replaced by a valid
    // environment value. A malformed value is reported on standard error
    // (variable name only) and the built-in half is used instead.
    static ContainerKey Current();
    // The built-in pair, ignoring the environment.
    static ContainerKey BuiltIn();

    // 32 hex digits (either case, nothing else) into 16 bytes.
    static bool ParseHex(const std::string& text, Block& out);

    ContainerKey(const ContainerKey& other);
    ContainerKey& operator=(const ContainerKey& other);
    ~ContainerKey();

    const uint8_t* Key() const { return m_key.data(); }
    const uint8_t* IV() const { return m_iv.data(); }

private:
    ContainerKey() = default;
    void Wipe();

    Block m_key{};
    Block m_iv{};
};
