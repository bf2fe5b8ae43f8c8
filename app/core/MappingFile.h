#pragma once

#include "CoreExport.h"

#include <QString>

#include <string>

// Where the parameter-mapping file "Qt5Nnp.dll" is: in the working directory
// as always, else beside the program, so the program can be started from anywhere.
class VANTORA_CORE_EXPORT MappingFile {
public:
    static const char* Name();
    // The path to open: the working directory's file when it is there, else the
    // one beside the program when that is there, else the plain name (which
    // then fails to load as before).
    static QString Path();
    // Path() in the file system's encoding, as the device library takes it.
    static std::string LocalPath();
    // Whether either place holds the file.
    static bool Exists();
};
