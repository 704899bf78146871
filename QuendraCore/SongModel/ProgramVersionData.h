#pragma once

// A build of the program: written into every saved song so that a later
// reader knows which build saved it.

#include "Bedrock/FrameworkBase/FileBase.h"

#include <cstdint>
#include <string>

namespace Quendra {

struct ProgramVersionData {
    std::string version;
    std::string build;
    std::string date;
    // Saved and read back unchanged; nothing interprets them.
    std::int32_t firstNumber = -1;
    std::int32_t secondNumber = -1;
    bool isBeta = false;

    // The running build's values.
    void InitWithCurrent();
    // The build text as a decimal number; 0 when it does not start with one.
    int GetBuildNumber() const;
    std::string ToString() const;
};

// Format 0 writes nothing; any other format writes the format value, the two
// numbers and the three counted strings.
void SerializeProgramVersionData(BrixFiles::CFileBase* file, int format);
// Returns a new record owned by the caller, or null for format 0 (nothing is
// read). A short stream throws "Error reading data".
ProgramVersionData* DeSerializeProgramVersionData(BrixFiles::CFileBase* file, int format);

} // namespace Quendra
