#pragma once

#include "SpibridgeExport.h"

#include <cstdint>
#include <string>
#include <vector>

class ContainerKey;

// The enciphered container of the parameter-mapping file and of the
// parameter files: a 4-byte tag, then Twofish in counter mode (whole block,
// little-endian counter) over an 8-byte little-endian length and the text,
// zero-padded to a multiple of 16 bytes. A file without the tag is plain text.
class SPIBRIDGE_EXPORT CipherContainer {
public:
    // Largest file the reader accepts.
    static constexpr uint64_t MaxFileSize = 64u * 1024u * 1024u;

    // File → text. Failures are reported on standard error naming the file.
    static bool Read(const std::string& file, std::string& text);
    static bool Read(const std::string& file, std::string& text, const ContainerKey& key);
    // Text → file by the writer rule.
    static bool Write(const std::string& file, const std::string& text);
    static bool Write(const std::string& file, const std::string& text, const ContainerKey& key);

    // The same rules on bytes in memory; source names the data in messages.
    static bool Decode(const std::vector<uint8_t>& bytes, std::string& text, const ContainerKey& key,
                       const std::string& source);
    static bool Encode(const std::string& text, std::vector<uint8_t>& bytes, const ContainerKey& key);

    static bool HasTag(const std::vector<uint8_t>& bytes);
};
