#include "Mapper.h"

#include "CipherContainer.h"
#include "DataInterface.h"
#include "Spibridge.h"

#include <tinyxml2.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <sstream>

// The parsed mapping: every group of the document, checked at load time.
struct Mapper::Document {
    std::map<std::string, std::shared_ptr<const ParameterMap>> groups;
};

namespace {

const char* const AttributeNames[] = {"Group", "EEPromSlot", "EEPromBitOffset", "EEPromBitLen",
                                      "RegisterAddress", "RegisterOffset", "RegisterLen", "Parameter"};

// Signed 32-bit number with automatic base; leading blanks and a sign are
// allowed, trailing characters ignored. No digits or out of range: false.
bool ParseNumber(const char* text, int& value)
{
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 0);
    if (end == text || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// Where a field may lie: its address or slot, offset and length.
bool CheckField(int address, int maxAddress, int offset, int length, int wordBits, std::string& why)
{
    std::ostringstream s;
    if (address == -1) {
        if (offset < 0 || offset > 31 || length < 0 || length > 32) {
            s << "offset " << offset << " or length " << length << " out of range";
            why = s.str();
            return false;
        }
        return true;
    }
    if (address < 0 || address > maxAddress) {
        s << "address " << address << " out of range 0.." << maxAddress << " (or -1)";
    } else if (length < 1 || length > 2 * wordBits) {
        s << "length " << length << " out of range 1.." << 2 * wordBits;
    } else if (offset < 0 || offset >= wordBits) {
        s << "bit offset " << offset << " past the first word";
    } else if (offset + length > 2 * wordBits) {
        s << "field (offset " << offset << ", length " << length << ") runs past the second word";
    } else {
        return true;
    }
    why = s.str();
    return false;
}

// Parses one group element into map; messages name the file and the element.
bool ParseGroupElement(const tinyxml2::XMLElement* groupElement, const std::string& file, ParameterMap& map)
{
    const std::string group = groupElement->Name();
    const bool external = group == "EEPROM_Params_DVX";
    bool ok = true;
    for (const tinyxml2::XMLElement* e = groupElement->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        std::ostringstream where;
        where << file << ", group " << group << ", element <" << e->Name() << "> at line " << e->GetLineNum();
        const char* name = e->Attribute("Parameter");
        if (name != nullptr)
            where << " (" << name << ")";

        const char* values[8] = {};
        int numbers[8] = {};
        bool good = true;
        for (int i = 0; i < 8 && good; ++i) {
            values[i] = e->Attribute(AttributeNames[i]);
            if (values[i] == nullptr) {
                std::cerr << where.str() << ": attribute \"" << AttributeNames[i] << "\" missing" << std::endl;
                good = false;
            } else if (i >= 1 && i <= 6 && !ParseNumber(values[i], numbers[i])) {
                std::cerr << where.str() << ": attribute \"" << AttributeNames[i] << "\" is not a number: \""
                          << values[i] << "\"" << std::endl;
                good = false;
            }
        }
        if (good && values[7][0] == '\0') {
            std::cerr << where.str() << ": empty \"Parameter\"" << std::endl;
            good = false;
        }
        ParameterInfo info;
        if (good) {
            info.Group = values[0];
            info.EEPromSlot = numbers[1];
            info.EEPromBitOffset = numbers[2];
            info.EEPromBitLen = numbers[3];
            info.RegisterAddress = numbers[4];
            info.RegisterOffset = numbers[5];
            info.RegisterLen = numbers[6];
            std::string why;
            if (!CheckField(info.RegisterAddress, 255, info.RegisterOffset, info.RegisterLen, 16, why)) {
                std::cerr << where.str() << ": register " << why << std::endl;
                good = false;
            } else if (!CheckField(info.EEPromSlot, external ? 4095 : 65535, info.EEPromBitOffset,
                                   info.EEPromBitLen, external ? 8 : 16, why)) {
                std::cerr << where.str() << ": EEPROM " << why << std::endl;
                good = false;
            }
        }
        if (!good) {
            ok = false;
            continue;
        }
        if (!map.emplace(values[7], info).second)
            std::cerr << where.str() << ": duplicate parameter name, the first entry is kept" << std::endl;
    }
    return ok;
}

} // namespace

namespace {

// tolower of the C locale, independent of the locale the program sets, so
// that the order of a map never changes while it is in use.
inline unsigned char Lower(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

} // namespace

bool ci_less::operator()(const std::string& a, const std::string& b) const
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = Lower(a[i]);
        const unsigned char cb = Lower(b[i]);
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

Mapper::Mapper(DataInterface* device) : m_device(device) {}

Mapper::Mapper(Spibridge* bridge) : m_bridge(bridge) {}

Mapper::~Mapper() = default;

bool Mapper::LoadConfiguration(std::string file)
{
    // Everything is read and checked before anything is replaced, so a bad
    // file leaves the previous mapping in force.
    std::string text;
    if (!CipherContainer::Read(file, text))
        return false;

    tinyxml2::XMLDocument xml;
    if (xml.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        std::cerr << "Parameter file " << file << ": not well-formed XML: " << xml.ErrorStr() << std::endl;
        return false;
    }
    const tinyxml2::XMLElement* root = xml.FirstChildElement("INI");
    if (root == nullptr) {
        std::cerr << "Parameter file " << file << ": root element \"INI\" missing" << std::endl;
        return false;
    }
    auto document = std::make_unique<Document>();
    bool ok = true;
    for (const tinyxml2::XMLElement* g = root->FirstChildElement(); g != nullptr; g = g->NextSiblingElement()) {
        ParameterMap map;
        if (!ParseGroupElement(g, file, map))
            ok = false;
        else if (!document->groups.emplace(g->Name(), std::make_shared<const ParameterMap>(std::move(map))).second)
            std::cerr << "Parameter file " << file << ": group " << g->Name() << " at line " << g->GetLineNum()
                      << " appears twice, the first is kept" << std::endl;
    }
    if (!ok) {
        std::cerr << "Parameter file " << file << " rejected; the previous mapping stays in force" << std::endl;
        return false;
    }
    m_document = std::move(document);
    m_groupCache.clear();
    m_loaded = false;
    return true;
}

bool Mapper::ParseGroup(const std::string& group)
{
    return m_document != nullptr && m_document->groups.count(group) != 0;
}

bool Mapper::LoadMapping(std::string group)
{
    auto cached = m_groupCache.find(group);
    if (cached != m_groupCache.end()) {
        m_active = cached->second;
    } else {
        if (!ParseGroup(group))
            return false;
        m_active = m_document->groups.at(group);
        m_groupCache[group] = m_active;
    }
    m_loaded = true;
    return true;
}

bool Mapper::ReturnMapping(std::string group, ParameterMap& out)
{
    auto cached = m_groupCache.find(group);
    if (cached == m_groupCache.end())
        return false;
    out = *cached->second;
    return true;
}

bool Mapper::NameLookup(const std::string& name, ParameterInfo& info)
{
    if (!m_loaded || m_active == nullptr)
        return false;
    auto it = m_active->find(name);
    if (it == m_active->end()) {
        std::cerr << "Parameter not found in parameter list: " << name;
        return false;
    }
    info = it->second;
    return true;
}

bool Mapper::BitSelect(const std::vector<uint16_t>& words, int offset, int length, unsigned* out)
{
    if (offset < 0 || length < 1 || offset > 31 || length > 32) {
        std::cerr << "Invalid value for offset or length!";
        return false;
    }
    // Missing words count as zero.
    const uint64_t word0 = words.size() > 0 ? words[0] : 0;
    const uint64_t word1 = words.size() > 1 ? words[1] : 0;
    const uint64_t combined = (word1 << 16) | word0;
    const uint64_t mask = (uint64_t(1) << length) - 1;
    *out = static_cast<unsigned>((combined >> offset) & mask);
    return true;
}

bool Mapper::BitInsert(uint16_t oldWord, uint16_t value, int offset, int length, uint16_t& newWord)
{
    // A write changes one word: a field that does not fit it would lose bits.
    if (offset < 0 || length < 1 || offset + length > 16) {
        std::cerr << "Invalid value for offset or length!";
        return false;
    }
    const uint32_t mask = (uint32_t(1) << length) - 1;
    if (value > mask) {
        std::cerr << "Value too big for bitlength!";
        return false;
    }
    newWord = static_cast<uint16_t>((uint32_t(value) << offset) | (oldWord & ~(mask << offset)));
    return true;
}

bool Mapper::ReadRegister(std::string name, unsigned* out)
{
    ParameterInfo p;
    if (m_device == nullptr || out == nullptr || !NameLookup(name, p) || p.RegisterAddress == -1)
        return false;
    std::vector<uint16_t> words(1);
    if (!m_device->ReadRegister16(static_cast<unsigned>(p.RegisterAddress), &words[0]))
        return false;
    if (p.RegisterOffset + p.RegisterLen > 16) {
        words.push_back(0);
        if (!m_device->ReadRegister16(static_cast<unsigned>(p.RegisterAddress + 2), &words[1]))
            return false;
    }
    return BitSelect(words, p.RegisterOffset, p.RegisterLen, out);
}

bool Mapper::ReadFpga(std::string name, unsigned* out)
{
    ParameterInfo p;
    if (m_device == nullptr || out == nullptr || !NameLookup(name, p) || p.RegisterAddress == -1)
        return false;
    std::vector<uint16_t> words(1);
    if (!m_device->ReadFPGA16(static_cast<unsigned>(p.RegisterAddress), &words[0]))
        return false;
    if (p.RegisterOffset + p.RegisterLen > 16) {
        words.push_back(0);
        if (!m_device->ReadFPGA16(static_cast<unsigned>(p.RegisterAddress + 1), &words[1]))
            return false;
    }
    return BitSelect(words, p.RegisterOffset, p.RegisterLen, out);
}

bool Mapper::ReadEEProm(std::string name, unsigned* out)
{
    ParameterInfo p;
    if (m_device == nullptr || out == nullptr || !NameLookup(name, p) || p.EEPromSlot == -1)
        return false;
    std::vector<uint16_t> words(1);
    if (!m_device->ReadEEProm(static_cast<unsigned>(p.EEPromSlot), &words[0]))
        return false;
    if (p.EEPromBitOffset + p.EEPromBitLen > 16) {
        words.push_back(0);
        if (!m_device->ReadEEProm(static_cast<unsigned>(p.EEPromSlot + 1), &words[1]))
            return false;
    }
    return BitSelect(words, p.EEPromBitOffset, p.EEPromBitLen, out);
}

bool Mapper::ReadExtEEProm(std::string name, unsigned* out)
{
    ParameterInfo p;
    if (m_device == nullptr || out == nullptr || !NameLookup(name, p) || p.EEPromSlot == -1)
        return false;
    uint8_t low = 0, high = 0;
    if (!m_device->ReadExtEEProm(static_cast<unsigned>(p.EEPromSlot), &low))
        return false;
    if (p.EEPromBitOffset + p.EEPromBitLen > 8 &&
        !m_device->ReadExtEEProm(static_cast<unsigned>(p.EEPromSlot + 1), &high))
        return false;
    std::vector<uint16_t> words{static_cast<uint16_t>(low + 256 * high)};
    return BitSelect(words, p.EEPromBitOffset, p.EEPromBitLen, out);
}

bool Mapper::WriteEEProm(std::string name, uint16_t value)
{
    ParameterInfo p;
    if (m_device == nullptr || !NameLookup(name, p) || p.EEPromSlot == -1)
        return false;
    const unsigned slot = static_cast<unsigned>(p.EEPromSlot);
    uint16_t oldWord = 0, newWord = 0;
    if (!m_device->ReadEEProm(slot, &oldWord))
        return false;
    if (!BitInsert(oldWord, value, p.EEPromBitOffset, p.EEPromBitLen, newWord))
        return false;
    if (!m_device->EraseEEProm(slot))
        return false;
    return m_device->WriteEEProm(slot, newWord);
}

bool Mapper::WriteFPGA8(std::string name, uint8_t value)
{
    ParameterInfo p;
    if (m_device == nullptr || !NameLookup(name, p) || p.RegisterAddress == -1)
        return false;
    // Only the low byte of the register is written.
    if (p.RegisterOffset + p.RegisterLen > 8) {
        std::cerr << "Field does not fit the written byte: " << name;
        return false;
    }
    const unsigned address = static_cast<unsigned>(p.RegisterAddress);
    uint16_t oldWord = 0, newWord = 0;
    if (!m_device->ReadFPGA16(address, &oldWord))
        return false;
    if (!BitInsert(oldWord, value, p.RegisterOffset, p.RegisterLen, newWord))
        return false;
    return m_device->WriteFPGA8(address, static_cast<uint8_t>(newWord & 0xFF));
}

bool Mapper::WriteExtEEProm(std::string name, uint16_t value)
{
    ParameterInfo p;
    if (m_device == nullptr || !NameLookup(name, p) || p.EEPromSlot == -1)
        return false;
    const unsigned slot = static_cast<unsigned>(p.EEPromSlot);
    const bool twoBytes = p.EEPromBitOffset + p.EEPromBitLen > 8;
    uint8_t low = 0, high = 0;
    if (!m_device->ReadExtEEProm(slot, &low))
        return false;
    if (twoBytes && !m_device->ReadExtEEProm(slot + 1, &high))
        return false;
    uint16_t newWord = 0;
    if (!BitInsert(static_cast<uint16_t>(low + 256 * high), value, p.EEPromBitOffset, p.EEPromBitLen, newWord))
        return false;
    if (!m_device->WriteExtEEProm(slot, static_cast<uint8_t>(newWord & 0xFF)))
        return false;
    if (twoBytes)
        return m_device->WriteExtEEProm(slot + 1, static_cast<uint8_t>(newWord >> 8));
    return true;
}

int Mapper::Read_JUNO5_EEPROM(std::string name, std::vector<uint32_t>& out)
{
    ParameterInfo p;
    if (m_bridge == nullptr)
        return -1;
    if (!NameLookup(name, p) || p.EEPromSlot == -1)
        return -2;
    // Enough words to cover offset and length.
    const unsigned count = static_cast<unsigned>((p.EEPromBitOffset + p.EEPromBitLen + 15) / 16);
    std::vector<uint16_t> words;
    if (count == 0 ||
        m_bridge->Read_JUNO5_EEPROM(static_cast<uint16_t>(p.EEPromSlot), count, words) != 0 ||
        words.size() < count)
        return -1;
    unsigned value = 0;
    if (!BitSelect(words, p.EEPromBitOffset, p.EEPromBitLen, &value))
        return -1;
    out.assign(1, value);
    return 0;
}

int Mapper::Read_JUNO5_Reg(std::string name, std::vector<uint32_t>& out)
{
    ParameterInfo p;
    if (m_bridge == nullptr)
        return -1;
    if (!NameLookup(name, p) || p.RegisterAddress == -1)
        return -2;
    std::vector<uint16_t> words, second;
    if (m_bridge->Read_JUNO5_Reg_16bit(static_cast<uint8_t>(p.RegisterAddress), 1, words) != 0 || words.empty())
        return -1;
    words.resize(1);
    if (p.RegisterOffset + p.RegisterLen > 16) {
        if (m_bridge->Read_JUNO5_Reg_16bit(static_cast<uint8_t>(p.RegisterAddress + 2), 1, second) != 0 ||
            second.empty())
            return -1;
        words.push_back(second[0]);
    }
    unsigned value = 0;
    if (!BitSelect(words, p.RegisterOffset, p.RegisterLen, &value))
        return -1;
    out.assign(1, value);
    return 0;
}

int Mapper::Read_FPGA_Reg(std::string name, std::vector<uint32_t>& out)
{
    ParameterInfo p;
    if (m_bridge == nullptr)
        return -1;
    if (!NameLookup(name, p) || p.RegisterAddress == -1)
        return -2;
    std::vector<uint16_t> words;
    const uint16_t count = p.RegisterOffset + p.RegisterLen > 16 ? 2 : 1;
    if (m_bridge->Read_FGPA_Reg_16bit(static_cast<uint8_t>(p.RegisterAddress), count, words) != 0 ||
        words.size() < count)
        return -1;
    unsigned value = 0;
    if (!BitSelect(words, p.RegisterOffset, p.RegisterLen, &value))
        return -1;
    out.assign(1, value);
    return 0;
}

int Mapper::Write_JUNO5_EEPROM(std::string name, std::vector<uint16_t> values)
{
    ParameterInfo p;
    if (m_bridge == nullptr)
        return -1;
    if (!NameLookup(name, p) || p.EEPromSlot == -1 || values.empty())
        return -2;
    const uint16_t slot = static_cast<uint16_t>(p.EEPromSlot);
    std::vector<uint16_t> words;
    if (m_bridge->Read_JUNO5_EEPROM(slot, 1, words) != 0 || words.empty())
        return -1;
    uint16_t newWord = 0;
    if (!BitInsert(words[0], values[0], p.EEPromBitOffset, p.EEPromBitLen, newWord))
        return -2;
    if (m_bridge->Erase_JUNO5_EEPROM(slot, 1) != 0)
        return -1;
    std::vector<uint16_t> data{newWord};
    return m_bridge->Write_JUNO5_EEPROM(slot, 1, data) == 0 ? 0 : -1;
}

int Mapper::Write_JUNO5_Reg(std::string name, std::vector<uint8_t> values)
{
    ParameterInfo p;
    if (m_bridge == nullptr)
        return -1;
    if (!NameLookup(name, p) || p.RegisterAddress == -1 || values.empty())
        return -2;
    const uint8_t address = static_cast<uint8_t>(p.RegisterAddress);
    std::vector<uint16_t> words;
    if (m_bridge->Read_JUNO5_Reg_16bit(address, 1, words) != 0 || words.empty())
        return -1;
    // The register takes one byte: only fields in its low byte can be written.
    if (p.RegisterOffset + p.RegisterLen > 8)
        return -2;
    uint16_t newWord = 0;
    if (!BitInsert(words[0], values[0], p.RegisterOffset, p.RegisterLen, newWord))
        return -2;
    std::vector<uint8_t> data{static_cast<uint8_t>(newWord & 0xFF)};
    return m_bridge->Write_JUNO5_Reg(address, 1, data) == 0 ? 0 : -1;
}

int Mapper::Write_FPGA_Reg(std::string name, std::vector<uint8_t> values)
{
    // The FPGA takes the same frames as the ASIC.
    return Write_JUNO5_Reg(std::move(name), std::move(values));
}
