#pragma once

// Lays label fields into an EEPROM image by the mapping document's layout,
// bit by bit, independently of the mapper's own write path.

#include "Mapper.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class LabelFields {
public:
    // Loads the field layout of both label groups from the mapping file.
    explicit LabelFields(const std::string& mappingFile, DataInterface* anyDevice)
    {
        Mapper mapper(anyDevice);
        m_ok = mapper.LoadConfiguration(mappingFile) && mapper.LoadMapping("JUNO5_Params") &&
               mapper.ReturnMapping("JUNO5_Params", m_juno) && mapper.LoadMapping("Label_Version_1") &&
               mapper.ReturnMapping("Label_Version_1", m_label);
    }
    bool Ok() const { return m_ok; }

    // set(word, newValue) is called for every word touched; get(word) reads one.
    bool Put(const std::string& name, uint32_t value, const std::function<uint16_t(unsigned)>& get,
             const std::function<void(unsigned, uint16_t)>& set) const
    {
        const ParameterInfo* p = Find(name);
        if (p == nullptr || p->EEPromSlot < 0)
            return false;
        for (int i = 0; i < p->EEPromBitLen; ++i) {
            const int bit = p->EEPromBitOffset + i;
            const unsigned word = static_cast<unsigned>(p->EEPromSlot + bit / 16);
            uint16_t w = get(word);
            const uint16_t mask = static_cast<uint16_t>(1u << (bit % 16));
            w = ((value >> i) & 1u) ? static_cast<uint16_t>(w | mask) : static_cast<uint16_t>(w & ~mask);
            set(word, w);
        }
        return true;
    }
    bool Put(const std::string& name, uint32_t value, std::map<unsigned, uint16_t>& eeprom) const
    {
        return Put(
            name, value, [&](unsigned w) { return eeprom[w]; }, [&](unsigned w, uint16_t v) { eeprom[w] = v; });
    }

    const ParameterInfo* Find(const std::string& name) const
    {
        auto it = m_juno.find(name);
        if (it != m_juno.end())
            return &it->second;
        it = m_label.find(name);
        return it != m_label.end() ? &it->second : nullptr;
    }

private:
    bool m_ok = false;
    ParameterMap m_juno, m_label;
};
