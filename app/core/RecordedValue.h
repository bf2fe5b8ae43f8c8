#pragma once

#include <cstdint>

// One logged read of a single value. The value is stored even when the read failed.
struct RecordedValue {
    double Time = 0;    // seconds since the recorder connected (whole milliseconds)
    bool Ok = false;    // result of the read
    uint32_t Value = 0; // register/EEPROM/FPGA word or external-EEPROM byte, zero-extended

    template <class Archive>
    void serialize(Archive& archive)
    {
        archive(Time, Ok, Value);
    }
};
