#pragma once

#include "CoreExport.h"

#include <QString>

#include <vector>

// One system-type configuration file: the system type's name and the
// red/yellow/range thresholds of its health values (percent of the health scale).
class VANTORA_CORE_EXPORT SystemTypeConfig {
public:
    QString FileName;
    QString SystemType;
    double FunctionalReserveRed = 0;
    double FunctionalReserveRange = 0;
    double PhaseRed = 0;
    double PhaseYellow = 0;
    double PhaseRange = 0;
    double AmplitudeRed = 0;
    double AmplitudeYellow = 0;
    double AmplitudeRange = 0;
    double OffsetRed = 0;
    double OffsetYellow = 0;
    double OffsetRange = 0;

    // Parses every entry of a folder (listing order) and appends the records;
    // stops at the first file that fails. False also when the folder cannot be read.
    static bool LoadConfigurationFolder(const QString& folder, std::vector<SystemTypeConfig>& list);
    // Parses one file and appends its record on success.
    static bool LoadConfigurationFile(const QString& path, std::vector<SystemTypeConfig>& list);
    // First record of that system type (case-sensitive); throws "Invalid system type!".
    static SystemTypeConfig FindSystemType(const std::vector<SystemTypeConfig>& list, const QString& name);
};
