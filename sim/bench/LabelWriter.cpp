#include "LabelWriter.h"

#include <set>

namespace vbench {

namespace {

const char* const AsicGroup = "JUNO5_Params";
const char* const LabelGroup = "Label_Version_1";

void PutBigEndian(uint8_t* b, uint32_t v)
{
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

uint8_t Char(const std::string& s, size_t i)
{
    return i < s.size() ? static_cast<uint8_t>(s[i]) : static_cast<uint8_t>(' ');
}

std::set<unsigned> LabelWords(const ParameterMap& map)
{
    std::set<unsigned> words;
    auto add = [&words](const FieldInfo& f) {
        if (!f.HasEeprom() || f.eepromSlot >= static_cast<int>(Juno5Asic::EepromWords))
            return;
        unsigned first = f.eepromSlot + f.eepromBitOffset / 16;
        unsigned last = f.eepromSlot + (f.eepromBitOffset + f.eepromBitLen - 1) / 16;
        for (unsigned w = first; w <= last; ++w)
            words.insert(w);
    };
    for (const char* name : {"LabelIdentifier", "LabelVersion"})
        if (const FieldInfo* f = map.Find(AsicGroup, name))
            add(*f);
    for (const auto& entry : map.Group(LabelGroup))
        add(entry.second);
    for (unsigned w = 0; w < LabelWriter::PackedWords; ++w)
        words.insert(LabelWriter::PackedFirstWord + w);
    return words;
}

} // namespace

void LabelWriter::PackedArea(const HeadSpec& head, uint16_t words[PackedWords])
{
    uint8_t b[PackedWords * 2] = {};
    for (size_t i = 0; i < 4; ++i)
        b[i] = Char(head.labelText, i);
    b[6] = static_cast<uint8_t>(head.serialPrefix);
    PutBigEndian(b + 7, head.serialNumber);
    b[11] = static_cast<uint8_t>(head.serialSuffix);
    b[12] = Char(head.idPrefix, 0);
    b[13] = Char(head.idPrefix, 1);
    PutBigEndian(b + 14, head.idNumber);
    b[18] = Char(head.idSuffix, 0);
    b[19] = Char(head.idSuffix, 1);
    for (unsigned w = 0; w < PackedWords; ++w)
        words[w] = static_cast<uint16_t>(b[2 * w] << 8 | b[2 * w + 1]); // high byte first
}

void LabelWriter::Program(Juno5Asic& asic, const ParameterMap& map, const HeadSpec& head)
{
    asic.FillEeprom(0x0000);
    for (const auto& p : head.configuration)
        if (const FieldInfo* f = map.Peek(AsicGroup, p.first))
            asic.SetEepromField(*f, p.second);
    for (const auto& p : head.parameters)
        if (const FieldInfo* f = map.Find(AsicGroup, p.first))
            asic.SetEepromField(*f, p.second);
    if (head.blankLabel) {
        Erase(asic, map);
        return;
    }
    if (const FieldInfo* f = map.Find(AsicGroup, "LabelIdentifier"))
        asic.SetEepromField(*f, Identifier);
    for (const auto& item : head.label)
        SetItem(asic, map, item.first, item.second);
    uint16_t words[PackedWords];
    PackedArea(head, words);
    for (unsigned w = 0; w < PackedWords; ++w)
        asic.SetEeprom(PackedFirstWord + w, words[w]);
}

bool LabelWriter::SetItem(Juno5Asic& asic, const ParameterMap& map, const std::string& name, uint32_t value)
{
    const char* group = name == "LabelVersion" ? AsicGroup : LabelGroup;
    const FieldInfo* f = map.Find(group, name);
    return f && asic.SetEepromField(*f, value);
}

void LabelWriter::Erase(Juno5Asic& asic, const ParameterMap& map)
{
    for (unsigned w : LabelWords(map))
        asic.SetEeprom(w, Juno5Asic::ErasedWord);
}

void LabelWriter::Corrupt(Juno5Asic& asic, const ParameterMap& map)
{
    const FieldInfo* f = map.Find(AsicGroup, "LabelIdentifier");
    if (!f || !f->HasEeprom())
        return;
    uint32_t v = asic.EepromField(*f);
    asic.SetEepromField(*f, (v << 16) | (v >> 16));
}

} // namespace vbench
