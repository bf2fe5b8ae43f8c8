// The mapping loader on any document, once as the file it is and once
// enciphered the way the build writes Qt5Nnp.dll. A document that loads is
// then used: every group made active, every field read and written on a
// memory device, and what was written must read back.

#include "CipherContainer.h"
#include "ContainerKey.h"
#include "FuzzSupport.h"
#include "Mapper.h"
#include "MemoryDevice.h"

#include <tinyxml2.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> GroupNames(const std::string& text)
{
    std::vector<std::string> names;
    tinyxml2::XMLDocument xml;
    if (xml.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return names;
    const tinyxml2::XMLElement* root = xml.FirstChildElement("INI");
    for (const tinyxml2::XMLElement* g = root ? root->FirstChildElement() : nullptr; g != nullptr;
         g = g->NextSiblingElement())
        names.push_back(g->Name());
    names.push_back("no such group");
    return names;
}

uint16_t Mask(int length)
{
    return length >= 16 ? 0xFFFF : static_cast<uint16_t>((1u << length) - 1);
}

bool UseGroup(Mapper& mapper, const std::string& group)
{
    if (!mapper.LoadMapping(group))
        return false;
    ParameterMap map;
    FUZZ_CHECK(mapper.ReturnMapping(group, map));
    unsigned index = 0;
    for (const auto& entry : map) {
        const std::string& name = entry.first;
        const ParameterInfo& info = entry.second;
        ++index;
        unsigned value = 0;
        mapper.ReadRegister(name, &value);
        mapper.ReadFpga(name, &value);
        mapper.ReadEEProm(name, &value);
        mapper.ReadExtEEProm(name, &value);

        // Written fields read back (a field that does not fit one word is refused).
        const uint16_t eepromValue = static_cast<uint16_t>(index * 0x9E37u & Mask(info.EEPromBitLen));
        if (mapper.WriteEEProm(name, eepromValue)) {
            FUZZ_CHECK(mapper.ReadEEProm(name, &value));
            FUZZ_CHECK(value == eepromValue);
        }
        if (mapper.WriteExtEEProm(name, eepromValue)) {
            FUZZ_CHECK(mapper.ReadExtEEProm(name, &value));
            FUZZ_CHECK(value == eepromValue);
        }
        const uint8_t fpgaValue = static_cast<uint8_t>(index * 0x3Bu & Mask(info.RegisterLen));
        if (mapper.WriteFPGA8(name, fpgaValue)) {
            FUZZ_CHECK(mapper.ReadFpga(name, &value));
            FUZZ_CHECK(value == fpgaValue);
        }
        // Too large for the field: refused.
        if (info.EEPromSlot != -1 && info.EEPromBitLen >= 1 && info.EEPromBitLen < 16)
            FUZZ_CHECK(!mapper.WriteEEProm(name, static_cast<uint16_t>(Mask(info.EEPromBitLen) + 1)));
    }
    return true;
}

void LoadAndUse(const fuzz::ScratchFile& file, const uint8_t* data, size_t size, const std::string& text)
{
    file.Write(data, size);
    fuzz::MemoryDevice device;
    Mapper mapper(&device);
    if (!mapper.LoadConfiguration(file.PathString())) {
        // Nothing is in force after a failed first load.
        FUZZ_CHECK(!mapper.LoadMapping("JUNO5_Params"));
        return;
    }
    std::string used;
    for (const std::string& group : GroupNames(text))
        if (UseGroup(mapper, group) && used.empty())
            used = group;
    // A second load that fails keeps the mapping in force.
    const uint8_t broken[] = {'<', 'I', 'N', 'I', '>'};
    file.Write(broken, sizeof(broken));
    FUZZ_CHECK(!mapper.LoadConfiguration(file.PathString()));
    if (!used.empty())
        FUZZ_CHECK(mapper.LoadMapping(used));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::SilenceStandardStreams(), true);
    static const ContainerKey key = ContainerKey::BuiltIn();
    static const fuzz::ScratchFile file("mapping", ".xml");
    (void)quiet;

    const std::vector<uint8_t> bytes(data, data + size);
    std::string text;
    if (CipherContainer::Decode(bytes, text, key, "fuzz input"))
        LoadAndUse(file, data, size, text);

    text.assign(bytes.begin(), bytes.end());
    std::vector<uint8_t> sealed;
    FUZZ_CHECK(CipherContainer::Encode(text, sealed, key));
    LoadAndUse(file, sealed.data(), sealed.size(), text);
    return 0;
}
