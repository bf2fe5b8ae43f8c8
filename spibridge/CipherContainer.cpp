/*
 * Converts parameter text to and from its enciphered file form. Read loads a whole file and hands
 * it to Decode; Write lets Encode build the complete container before it touches the file. Both
 * directions run through Crypt, and the overloads without a key take ContainerKey::Current().
 * Failure is returned as false, and the output argument is assigned only on success.
 */
#include "CipherContainer.h"

#include "ContainerKey.h"

#include <tomcrypt.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace {

constexpr uint8_t Tag[4] = {0x00, 0x41, 0x79, 0x29};
constexpr size_t TagSize = sizeof(Tag);
constexpr size_t LengthSize = 8;

// Runs the counter-mode keystream over data (the same call enciphers and
// deciphers). A fresh state from the IV for every file.
bool Crypt(const uint8_t* in, uint8_t* out, size_t length, const ContainerKey& key)
{
    // Registering a cipher that is already in the library's table returns its existing index, so
    // doing this on each call is harmless.
    if (register_cipher(&twofish_desc) == -1) {
        std::printf("Error registering cipher.\n");
        return false;
    }
    symmetric_CTR ctr;
    // Zero rounds selects the cipher's default number.
    int err = ctr_start(find_cipher("twofish"), key.IV(), key.Key(), static_cast<int>(ContainerKey::Size), 0,
                        CTR_COUNTER_LITTLE_ENDIAN, &ctr);
    if (err != CRYPT_OK) {
        std::printf("ctr_start error: %s\n", error_to_string(err));
        return false;
    }
    err = length == 0 ? CRYPT_OK : ctr_encrypt(in, out, static_cast<unsigned long>(length), &ctr);
    ctr_done(&ctr);
    // The state holds the expanded key, so it is cleared on success and on error alike.
    zeromem(&ctr, sizeof(ctr));
    if (err != CRYPT_OK) {
        std::printf("ctr_encrypt error: %s\n", error_to_string(err));
        return false;
    }
    return true;
}

void Fail(const std::string& source, const char* reason)
{
    std::cerr << "Parameter file " << source << ": " << reason << std::endl;
}

} // namespace

bool CipherContainer::HasTag(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < TagSize)
        return false;
    for (size_t i = 0; i < TagSize; ++i)
        if (bytes[i] != Tag[i])
            return false;
    return true;
}

bool CipherContainer::Decode(const std::vector<uint8_t>& bytes, std::string& text, const ContainerKey& key,
                             const std::string& source)
{
    // Applies to plain text as well: a file needs at least four bytes, the length of the tag.
    if (bytes.size() <= 3) {
        Fail(source, "too short (3 bytes or fewer)");
        return false;
    }
    // Without the tag the bytes are the text itself and the key plays no part.
    if (!HasTag(bytes)) {
        text.assign(bytes.begin(), bytes.end());
        return true;
    }
    const size_t cipherSize = bytes.size() - TagSize;
    if (cipherSize < LengthSize) {
        Fail(source, "enciphered data shorter than its length field");
        return false;
    }
    std::vector<uint8_t> plain(cipherSize);
    if (!Crypt(bytes.data() + TagSize, plain.data(), cipherSize, key)) {
        Fail(source, "cannot be deciphered");
        return false;
    }
    uint64_t length = 0;
    // Lowest byte first: 05 01 followed by six zeros gives 5 + 256 = 261.
    for (size_t i = 0; i < LengthSize; ++i)
        length |= static_cast<uint64_t>(plain[i]) << (8 * i);
    const uint64_t available = cipherSize - LengthSize;
    // The length is checked before it is used to copy from the buffer. A wrong key usually shows
    // up here, because it turns the length field into a random and mostly huge number.
    if (length > available) {
        zeromem(plain.data(), plain.size());
        Fail(source, "stored length exceeds the data (truncated file or wrong key)");
        return false;
    }
    text.assign(reinterpret_cast<const char*>(plain.data() + LengthSize), static_cast<size_t>(length));
    zeromem(plain.data(), plain.size());
    return true;
}

bool CipherContainer::Encode(const std::string& text, std::vector<uint8_t>& bytes, const ContainerKey& key)
{
    const uint64_t length = text.size();
    std::vector<uint8_t> plain(LengthSize + text.size());
    for (size_t i = 0; i < LengthSize; ++i)
        plain[i] = static_cast<uint8_t>(length >> (8 * i));
    std::copy(text.begin(), text.end(), plain.begin() + LengthSize);

    // Rounds up to whole blocks: 10 characters plus the length field make 18 bytes, padded to 32,
    // and the file becomes 36 bytes with the tag.
    const size_t padded = (plain.size() + 15) / 16 * 16;
    std::vector<uint8_t> out(TagSize + padded, 0);
    std::copy(Tag, Tag + TagSize, out.begin());
    // Only the real bytes are enciphered; the padding stays as plain zeros in the output. Decode
    // runs the keystream over it too, but the stored length cuts the result off.
    const bool ok = Crypt(plain.data(), out.data() + TagSize, plain.size(), key);
    // Comes before the check of ok so that the plain text is cleared on both paths.
    zeromem(plain.data(), plain.size());
    if (!ok)
        return false;
    bytes.swap(out);
    return true;
}

bool CipherContainer::Read(const std::string& file, std::string& text)
{
    return Read(file, text, ContainerKey::Current());
}

bool CipherContainer::Read(const std::string& file, std::string& text, const ContainerKey& key)
{
    // Opened at the end so that tellg yields the size.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        Fail(file, "cannot be opened");
        return false;
    }
    const std::streamoff size = in.tellg();
    // Must precede the cast below, which would turn -1 into a huge unsigned number.
    if (size < 0) {
        Fail(file, "size cannot be determined");
        return false;
    }
    if (static_cast<uint64_t>(size) > MaxFileSize) {
        Fail(file, "too large");
        return false;
    }
    if (size <= 3) {
        Fail(file, "too short (3 bytes or fewer)");
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        Fail(file, "read failed");
        return false;
    }
    return Decode(bytes, text, key, file);
}

bool CipherContainer::Write(const std::string& file, const std::string& text)
{
    return Write(file, text, ContainerKey::Current());
}

bool CipherContainer::Write(const std::string& file, const std::string& text, const ContainerKey& key)
{
    std::vector<uint8_t> bytes;
    // Enciphering comes first because opening with trunc empties an existing file; a cipher error
    // therefore leaves the old one intact.
    if (!Encode(text, bytes, key))
        return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        Fail(file, "cannot be created");
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only now; the stream is tested after it
    // for that reason.
    out.close();
    if (!out) {
        Fail(file, "write failed");
        return false;
    }
    return true;
}
