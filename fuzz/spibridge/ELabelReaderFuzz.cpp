// The label decoder on any EEPROM content. The input is the label area from
// word 128 on, two bytes a word (high byte first); words past the input read
// as erased (0xFFFF). Three bytes after 24 words mark words 128..151 whose
// reads fail. Every getter runs, the packed area's included.

#include "ELabelReader.h"
#include "FuzzSupport.h"
#include "MemoryDevice.h"

#include <string>

#ifndef VANTORA_FUZZ_MAPPING_XML
#define VANTORA_FUZZ_MAPPING_XML "ParameterMapping.xml"
#endif

namespace {

constexpr unsigned FirstWord = 128;
constexpr unsigned Words = 24;

template <typename Getter>
void Call(ELabelReader& reader, Getter getter)
{
    bool ok = false;
    (reader.*getter)(&ok);
    (reader.*getter)(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::SilenceStandardStreams(), true);
    (void)quiet;

    fuzz::MemoryDevice device;
    for (unsigned i = 0; i < Words && 2 * i + 1 < size; ++i)
        device.eeprom[FirstWord + i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    if (size >= 2 * Words + 3) {
        const uint32_t failing = uint32_t(data[2 * Words]) << 16 | uint32_t(data[2 * Words + 1]) << 8 |
                                 data[2 * Words + 2];
        for (unsigned i = 0; i < Words; ++i)
            if (failing & (1u << i))
                device.failingEepromWords.insert(FirstWord + i);
    }

    ELabelReader reader(&device, VANTORA_FUZZ_MAPPING_XML);
    reader.GetLabelLoadError();
    reader.GetLabelVersionError();

    Call(reader, &ELabelReader::GetLabelVersion);
    Call(reader, &ELabelReader::GetProductType);
    Call(reader, &ELabelReader::GetElectronic);
    Call(reader, &ELabelReader::GetExtendedProductType);
    Call(reader, &ELabelReader::GetTeilungsperiode);
    Call(reader, &ELabelReader::GetPerformance);
    Call(reader, &ELabelReader::GetInterface);
    Call(reader, &ELabelReader::GetInterfaceExtension);
    Call(reader, &ELabelReader::GetReferenceMark);
    Call(reader, &ELabelReader::GetResolution);
    Call(reader, &ELabelReader::GetFunctionalSafety);
    Call(reader, &ELabelReader::GetMountMarginMinimalValue);
    Call(reader, &ELabelReader::GetMountMarginNominalValue);
    Call(reader, &ELabelReader::GetMountMarginMaximumValue);
    Call(reader, &ELabelReader::GetStrichzahl);
    FUZZ_CHECK(reader.CompleteRead());

    // The packed area throws when it cannot be read; otherwise its texts have
    // their fixed shapes.
    try {
        bool ok = false;
        const std::string label = reader.GetLabel(&ok);
        FUZZ_CHECK(ok && label.size() == 4);
        const std::string serial = reader.GetSerialNumber(&ok);
        FUZZ_CHECK(ok && serial.size() >= 3 && serial.size() <= 12);
        const std::string id = reader.GetID(&ok);
        FUZZ_CHECK(ok && id.size() >= 5 && id.size() <= 14);
    } catch (const char* text) {
        FUZZ_CHECK(std::string(text) == "Unable to read EEPROM");
    }
    return 0;
}
