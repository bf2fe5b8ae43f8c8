#include "ParameterMap.h"

#include <tinyxml2.h>

#include <cctype>
#include <cstdlib>
#include <iostream>

namespace vbench {

namespace {

int Number(const tinyxml2::XMLElement* e, const char* attribute, int fallback)
{
    const char* text = e->Attribute(attribute);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 0); // decimal or 0x hex
    if (end == text)
        return fallback;
    return static_cast<int>(value);
}

} // namespace

bool ParameterMap::NoCase::operator()(const std::string& a, const std::string& b) const
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        int x = std::tolower(static_cast<unsigned char>(a[i]));
        int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

bool ParameterMap::Load(const std::string& path)
{
    groups_.clear();
    reported_.clear();
    path_ = path;
    loaded_ = false;
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        std::cerr << "bench: cannot read the parameter mapping " << path
                  << "; named registers and the label stay inert\n";
        return false;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) {
        std::cerr << "bench: the parameter mapping " << path << " is empty\n";
        return false;
    }
    for (const tinyxml2::XMLElement* group = root->FirstChildElement(); group;
         group = group->NextSiblingElement()) {
        for (const tinyxml2::XMLElement* item = group->FirstChildElement(); item;
             item = item->NextSiblingElement()) {
            const char* name = item->Attribute("Parameter");
            if (!name || !*name)
                continue;
            const char* groupName = item->Attribute("Group");
            FieldInfo f;
            f.eepromSlot = Number(item, "EEPromSlot", -1);
            f.eepromBitOffset = Number(item, "EEPromBitOffset", 0);
            f.eepromBitLen = Number(item, "EEPromBitLen", 0);
            f.registerAddress = Number(item, "RegisterAddress", -1);
            f.registerOffset = Number(item, "RegisterOffset", 0);
            f.registerLen = Number(item, "RegisterLen", 0);
            // A field the models cannot place is treated as absent.
            if (f.eepromBitOffset < 0 || f.eepromBitLen < 0 || f.eepromBitLen > 32)
                f.eepromBitLen = 0;
            if (f.registerOffset < 0 || f.registerLen < 0 || f.registerLen > 32)
                f.registerLen = 0;
            groups_[groupName && *groupName ? groupName : group->Name()][name] = f;
        }
    }
    loaded_ = true;
    return true;
}

const FieldInfo* ParameterMap::Peek(const std::string& group, const std::string& name) const
{
    auto g = groups_.find(group);
    if (g == groups_.end())
        return nullptr;
    auto it = g->second.find(name);
    if (it != g->second.end())
        return &it->second;
    for (const auto& entry : g->second) // names are compared without regard to case
        if (!NoCase()(entry.first, name) && !NoCase()(name, entry.first))
            return &entry.second;
    return nullptr;
}

const FieldInfo* ParameterMap::Find(const std::string& group, const std::string& name) const
{
    if (const FieldInfo* f = Peek(group, name))
        return f;
    if (loaded_ && reported_.insert(group + "/" + name).second)
        std::cerr << "bench: the mapping has no " << group << " parameter " << name
                  << "; that part of the model stays inert\n";
    return nullptr;
}

const std::map<std::string, FieldInfo>& ParameterMap::Group(const std::string& group) const
{
    static const std::map<std::string, FieldInfo> none;
    auto g = groups_.find(group);
    return g == groups_.end() ? none : g->second;
}

} // namespace vbench
