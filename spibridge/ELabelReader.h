#pragma once

#include "Mapper.h"
#include "SpibridgeExport.h"

#include <string>

class DataInterface;

// Decodes the electronic label stored in the ASIC EEPROM.
class SPIBRIDGE_EXPORT ELabelReader {
public:
    ELabelReader(DataInterface* device, std::string mappingFile);
    ~ELabelReader();
    ELabelReader(const ELabelReader&) = delete;
    ELabelReader& operator=(const ELabelReader&) = delete;

    bool GetLabelLoadError();
    bool GetLabelVersionError();

    // Packed area; throw "Unable to read EEPROM" when it cannot be read.
    std::string GetSerialNumber(bool* ok);
    std::string GetLabel(bool* ok);
    std::string GetID(bool* ok);

    std::wstring GetLabelVersion(bool* ok);
    std::wstring GetProductType(bool* ok);
    std::wstring GetElectronic(bool* ok);
    std::wstring GetExtendedProductType(bool* ok);
    std::wstring GetTeilungsperiode(bool* ok);
    std::wstring GetPerformance(bool* ok);
    std::wstring GetInterface(bool* ok);
    std::wstring GetInterfaceExtension(bool* ok);
    std::wstring GetReferenceMark(bool* ok);
    std::wstring GetResolution(bool* ok);
    std::wstring GetFunctionalSafety(bool* ok);

    unsigned GetMountMarginMinimalValue(bool* ok);
    unsigned GetMountMarginNominalValue(bool* ok);
    unsigned GetMountMarginMaximumValue(bool* ok);
    unsigned GetStrichzahl(bool* ok);

    bool CompleteRead();
    void InitSNIDLabel();

private:
    bool ReadItem(const char* name, unsigned* value);
    std::wstring Coded(const char* name, const void* table, bool* ok);
    unsigned Number(const char* name, bool* ok);

    bool m_loadError = false;
    bool m_versionError = false;
    DataInterface* m_device;
    Mapper m_mapper;
    unsigned m_version = 0;
    bool m_packedRead = false;
    bool m_labelGroup = false; // Label_Version_1 is the active group
    std::string m_label;
    std::string m_id;
    std::string m_serial;
};
