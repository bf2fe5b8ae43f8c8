/*
 * Provides the key and IV for the container cipher. Current starts from the built-in pair and lets
 * two environment variables replace key and IV independently, each parsed by ParseHex. Key bytes
 * are overwritten when a ContainerKey is destroyed, and Override clears its own temporary copies
 * as well.
 */
#include "ContainerKey.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace {

// The built-in pair is kept masked so that it does not stand in the binary
// as plain bytes; it is unmasked only into a ContainerKey right before use.
constexpr uint8_t KeyMask = 0x5A;
constexpr uint8_t MaskedKey[ContainerKey::Size] = {
    0x1C, 0x3F, 0x2C, 0x35, 0x68, 0x77, 0x0C, 0x6B, 0x12, 0x3E, 0x9F, 0x6E, 0x45, 0xB1, 0x20, 0x7C};
constexpr uint8_t MaskedIV[ContainerKey::Size] = {
    0x91, 0x4D, 0x06, 0xE8, 0x3A, 0x57, 0xC2, 0x1B, 0x70, 0xAF, 0x25, 0xD4, 0x88, 0x13, 0x6E, 0xB9};

bool ReadVariable(const char* name, std::string& value)
{
#if defined(_WIN32)
    char* buffer = nullptr;
    size_t length = 0;
    // A missing variable leaves the buffer null with a success code, so both are tested. The
    // buffer is a heap copy that must be freed here.
    if (_dupenv_s(&buffer, &length, name) != 0 || buffer == nullptr)
        return false;
    value.assign(buffer);
    std::free(buffer);
    return true;
#else
    const char* text = std::getenv(name);
    if (text == nullptr)
        return false;
    value.assign(text);
    return true;
#endif
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reports a malformed variable once per distinct value, so that a label
// reader built on every tab switch does not flood the log.
void ReportMalformed(const char* name, const std::string& value)
{
    static std::mutex lock;
    static std::string lastKey, lastIV;
    std::lock_guard<std::mutex> guard(lock);
    // Key and IV remember their last bad value separately; with a shared one, two malformed
    // variables would displace each other and be reported on every call.
    std::string& last = (std::string(name) == "VANTORA_CONTAINER_KEY") ? lastKey : lastIV;
    if (last == value)
        return;
    last = value;
    std::cerr << name << " is not 32 hex digits; using the built-in default." << std::endl;
}

void Override(const char* name, ContainerKey::Block& target)
{
    std::string value;
    // A variable set to nothing counts as not set and gives no message.
    if (!ReadVariable(name, value) || value.empty())
        return;
    ContainerKey::Block parsed{};
    if (ContainerKey::ParseHex(value, parsed))
        target = parsed;
    else
        ReportMalformed(name, value);
    // Writing through a volatile pointer keeps the optimiser from dropping stores to a string that
    // is about to be destroyed.
    volatile char* p = value.empty() ? nullptr : &value[0];
    for (size_t i = 0; p != nullptr && i < value.size(); ++i)
        p[i] = 0;
    parsed.fill(0);
}

} // namespace

bool ContainerKey::ParseHex(const std::string& text, Block& out)
{
    // Exactly 32 digits, with no prefix, spaces or separators.
    if (text.size() != 2 * Size)
        return false;
    Block result{};
    for (size_t i = 0; i < Size; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31.
        result[i] = static_cast<uint8_t>(high * 16 + low);
    }
    // Assigned only after every digit has passed, so a failed parse leaves out unchanged.
    out = result;
    return true;
}

ContainerKey ContainerKey::BuiltIn()
{
    ContainerKey pair;
    for (size_t i = 0; i < Size; ++i) {
        // XOR with the same mask restores the byte.
        pair.m_key[i] = static_cast<uint8_t>(MaskedKey[i] ^ KeyMask);
        pair.m_iv[i] = static_cast<uint8_t>(MaskedIV[i] ^ KeyMask);
    }
    return pair;
}

ContainerKey ContainerKey::Current()
{
    // The environment is read anew on each call, so a changed variable takes effect with the next
    // pair built.
    ContainerKey pair = BuiltIn();
    Override("VANTORA_CONTAINER_KEY", pair.m_key);
    Override("VANTORA_CONTAINER_IV", pair.m_iv);
    return pair;
}

// Each copy holds its own bytes and wipes them in its own destructor.
ContainerKey::ContainerKey(const ContainerKey& other) : m_key(other.m_key), m_iv(other.m_iv) {}

ContainerKey& ContainerKey::operator=(const ContainerKey& other)
{
    m_key = other.m_key;
    m_iv = other.m_iv;
    return *this;
}

ContainerKey::~ContainerKey()
{
    Wipe();
}

void ContainerKey::Wipe()
{
    // Volatile for the same reason as in Override: these are the last writes before the object
    // goes away.
    volatile uint8_t* key = m_key.data();
    volatile uint8_t* iv = m_iv.data();
    for (size_t i = 0; i < Size; ++i) {
        key[i] = 0;
        iv[i] = 0;
    }
}
