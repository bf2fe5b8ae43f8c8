/*
 * Turns a preset name or a key=value text into the bridges and settings a bench is built from.
 * FromSetting decides between name and file and hands a file's text to Parse. Parse starts from
 * the default preset, reads line by line, and applies the values meant for the bridges only after
 * the last line. Bad input does not stop it: the line is reported in problems and reading goes on.
 */
#include "BenchDescription.h"

#include "Presets.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace vbench {

namespace {

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    // The cast keeps bytes above 127 from reaching isspace as negative values, which is undefined.
    // Text of blanks alone ends with a == b and gives an empty string.
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool Number(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The whole text has to be consumed, so 0.5 passes and 0.5mm fails, although out then already
    // holds 0.5.
    return !text.empty() && end && *end == '\0';
}

// Five comma-separated numbers: sine and cosine amplitude factors, sine and
// cosine offsets, phase error.
bool Detune(const std::string& text, HeadError& out)
{
    std::istringstream list(text);
    std::string item;
    double v[5];
    int n = 0;
    while (std::getline(list, item, ',')) {
        // The count is tested first, so a sixth item is refused before v[5] could be written.
        if (n == 5 || !Number(Trim(item), v[n]))
            return false;
        ++n;
    }
    if (n != 5 || v[0] <= 0 || v[1] <= 0)
        return false;
    // out changes only once all five numbers have passed.
    out = {v[0], v[1], v[2], v[3], v[4]};
    return true;
}

const char* const DefaultPreset = "rdx";

} // namespace

BenchDescription BenchDescription::Parse(const std::string& text)
{
    BenchDescription d;
    // A text that names no bridges, such as a lone speed = 0.5, describes the default ones.
    Presets::Build(DefaultPreset, d.bridges);
    d.name = DefaultPreset;
    // Values for the bridges wait here until the loop ends, because a later preset or bridges line
    // replaces d.bridges. speed = 0.5 therefore works above or below bridges = rdx.
    std::optional<double> speed, position, noise, refDistance, mounting, dvxVariation, dvxFirmware, dvxOffset;
    std::map<std::string, uint32_t> labelItems;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t hash = line.find('#');
        // Everything from # on is dropped, in values too, so a mapping path cannot contain one.
        if (hash != std::string::npos)
            line.erase(hash);
        line = Trim(line);
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        std::string where = "line " + std::to_string(number) + ": ";
        if (eq == std::string::npos) {
            d.problems.push_back(where + "expected key=value");
            continue;
        }
        const std::string rawKey = Trim(line.substr(0, eq));
        std::string key = Lower(rawKey);
        std::string value = Trim(line.substr(eq + 1));
        double x = 0;
        if (key.compare(0, 6, "label.") == 0 && key.size() > 6) {
            char* end = nullptr;
            // Base 0 takes 0x10 as 16, 010 as 8 and 10 as 10. A leading minus is refused below
            // because strtoul would wrap it to a large positive number.
            const unsigned long code = std::strtoul(value.c_str(), &end, 0);
            if (!value.empty() && value[0] != '-' && end && *end == '\0' && code <= 0xFFFFFFFFul)
                labelItems[rawKey.substr(6)] = static_cast<uint32_t>(code);
            else
                d.problems.push_back(where + "not a label code: " + line);
        } else if (key == "preset") {
            std::vector<BridgeSpec> b;
            if (Presets::Build(Lower(value), b)) {
                d.bridges = b;
                d.name = Lower(value);
            } else {
                d.problems.push_back(where + "unknown preset " + value);
            }
        } else if (key == "bridges") {
            std::vector<BridgeSpec> all;
            std::istringstream list(value);
            std::string item;
            bool ok = true;
            while (std::getline(list, item, ',')) {
                item = Lower(Trim(item));
                if (item.empty())
                    continue;
                std::vector<BridgeSpec> b;
                // One unknown name rejects the whole line, and the bridges chosen before it stay.
                if (!Presets::Build(item, b)) {
                    d.problems.push_back(where + "unknown preset " + item);
                    ok = false;
                    break;
                }
                all.insert(all.end(), b.begin(), b.end());
            }
            if (ok) {
                // Serial numbers stay distinct when a preset repeats.
                for (size_t i = 0; i < all.size(); ++i) {
                    std::string& s = all[i].serial;
                    // The index replaces the last two characters of the serial, so bridge 3 ends
                    // in 03, and its heads' serial numbers rise by 300.
                    s = s.substr(0, s.size() - 2) + (i < 10 ? "0" : "") + std::to_string(i);
                    for (size_t h = 0; h < all[i].heads.size(); ++h)
                        all[i].heads[h].serialNumber += static_cast<uint32_t>(i * 100);
                }
                d.bridges = all;
                d.name = "bridges " + value;
            }
        } else if (key == "speed" && Number(value, x)) {
            // In this chain a known key with a malformed or out-of-range value fails its condition
            // and falls through to the last branch, which reports the line.
            speed = x;
        } else if (key == "position" && Number(value, x)) {
            position = x;
        } else if (key == "noise" && Number(value, x) && x >= 0) {
            noise = x;
        } else if (key == "refdistance" && Number(value, x) && x > 0) {
            refDistance = x;
        } else if (key == "mounting" && Number(value, x)) {
            mounting = x;
        } else if (key == "timescale" && Number(value, x) && x >= 0) {
            d.timeScale = x;
        } else if (key == "manualclock" && (value == "0" || value == "1")) {
            d.manualClock = value == "1";
        } else if (key == "compensation" && (value == "0" || value == "1")) {
            d.compensation = value == "1";
        } else if (key == "dvxvariation" && Number(value, x)) {
            dvxVariation = x;
        } else if (key == "dvxfirmware" && Number(value, x) && x >= 0 && x <= 65535) {
            dvxFirmware = x;
        } else if (key == "dvxoffset" && Number(value, x) && x >= -16384 && x < 16384) {
            // The accepted range is what 15 bits in two's complement hold, the width Board stores.
            dvxOffset = x;
        } else if (key == "detune") {
            HeadError e;
            if (Detune(value, e))
                d.detune = e;
            else
                d.problems.push_back(where + "detune needs sine and cosine amplitude factors (above 0), "
                                             "sine and cosine offsets (V) and a phase error (degrees): " + line);
        } else if (key == "mapping" && !value.empty()) {
            d.mapping = value;
        } else {
            d.problems.push_back(where + "not understood: " + line);
        }
    }
    for (BridgeSpec& b : d.bridges) {
        if (speed)
            b.speed = *speed;
        if (position)
            b.position = *position;
        if (noise)
            b.noise = *noise;
        if (refDistance)
            b.refDistance = *refDistance;
        // Label items are added to each head's own label and replace an item of the same name.
        for (HeadSpec& h : b.heads)
            for (const auto& item : labelItems)
                h.label[item.first] = item.second;
        if (dvxVariation)
            b.dvxVariationUm = *dvxVariation;
        if (dvxFirmware)
            b.dvxFirmware = static_cast<uint16_t>(*dvxFirmware);
        if (dvxOffset)
            b.dvxStoredOffset = static_cast<int>(*dvxOffset);
    }
    if (mounting)
        d.mounting = *mounting;
    return d;
}

BenchDescription BenchDescription::FromSetting(const std::string& raw)
{
    std::string value = Trim(raw);
    BenchDescription d;
    // Preset names are tried before files, so a file called rdx is reached only through a path
    // such as ./rdx.
    if (value.empty() || Presets::Build(Lower(value), d.bridges)) {
        if (value.empty())
            Presets::Build(DefaultPreset, d.bridges);
        d.name = value.empty() ? DefaultPreset : Lower(value);
        return d;
    }
    std::ifstream file(value);
    if (!file) {
        Presets::Build(DefaultPreset, d.bridges);
        d.name = DefaultPreset;
        d.problems.push_back("VANTORA_BENCH=" + value + " is neither a preset (" + "rdx, tsxa, dvx, nivo, blank, none" +
                             ") nor a readable file; using " + DefaultPreset);
        return d;
    }
    std::stringstream text;
    text << file.rdbuf();
    // Parse returns a fresh description named after a preset, so the name is set to the path
    // afterwards.
    d = Parse(text.str());
    d.name = value;
    return d;
}

} // namespace vbench
