// The CP2130 interface library's calls, served by the simulated bench.

#include "cp213x_standin.h"

#include "Bench.h"

using vbench::Bench;
using vbench::BusEvent;

extern "C" {

// Like the other calls here, this one keeps no state of its own and passes the request to
// Bench::Instance(), whose status goes back to the caller unchanged.
CP213X_STATUS CP213x_GetNumDevices(uint32_t* count)
{
    return Bench::Instance().ServeGetNumDevices(count);
}

CP213X_STATUS CP213x_OpenByIndex(uint32_t index, CP213X_DEVICE* device)
{
    return Bench::Instance().ServeOpen(index, device);
}

// The result is a truth value and not a status code: non-zero means open, so it must not be
// compared with CP213X_SUCCESS.
int CP213x_IsOpened(CP213X_DEVICE device)
{
    return Bench::Instance().ServeIsOpened(device);
}

CP213X_STATUS CP213x_Close(CP213X_DEVICE device)
{
    return Bench::Instance().ServeClose(device);
}

CP213X_STATUS CP213x_Reset(CP213X_DEVICE device)
{
    return Bench::Instance().ServeReset(device);
}

// Delay mode and the three delays are dropped, but device and channel still reach the bench.
CP213X_STATUS CP213x_SetSpiDelay(CP213X_DEVICE device, uint8_t channel, uint8_t, uint16_t, uint16_t, uint16_t)
{
    // The bench's chips need no select-to-clock delays.
    return Bench::Instance().ServeSetSpiDelay(device, channel);
}

CP213X_STATUS CP213x_SetSpiControlByte(CP213X_DEVICE device, uint8_t channel, uint8_t controlByte)
{
    return Bench::Instance().ServeSetControlByte(device, channel, controlByte);
}

CP213X_STATUS CP213x_SetChipSelect(CP213X_DEVICE device, uint8_t channel, uint8_t mode)
{
    return Bench::Instance().ServeSetChipSelect(device, channel, mode);
}

CP213X_STATUS CP213x_SetGpioModeAndLevel(CP213X_DEVICE device, uint8_t pin, uint8_t mode, uint8_t level)
{
    return Bench::Instance().ServeSetGpio(device, pin, mode, level);
}

CP213X_STATUS CP213x_GetGpioModeAndLevel(CP213X_DEVICE device, uint8_t pin, uint8_t* mode, uint8_t* level)
{
    return Bench::Instance().ServeGetGpio(device, pin, mode, level);
}

CP213X_STATUS CP213x_GetChipSelect(CP213X_DEVICE device, uint16_t* channelCsEnable, uint16_t* pinCsEnable)
{
    return Bench::Instance().ServeGetChipSelect(device, channelCsEnable, pinCsEnable);
}

// A null receive buffer marks the direction for the shared transfer routine. The release flag
// matters beyond this call: the flash and EEPROM models start a write only in Deselect, so the
// bench must know whether the frame ends here. The unnamed timeout is not used.
CP213X_STATUS CP213x_TransferWrite(CP213X_DEVICE device, const uint8_t* buffer, uint32_t count,
                                   int releaseChipSelect, uint32_t, uint32_t* written)
{
    return Bench::Instance().ServeTransfer(BusEvent::Kind::Write, device, buffer, nullptr, count,
                                           releaseChipSelect != 0, written);
}

// The mirror case of the write: there is no transmit buffer, so the caller supplies no MOSI data.
CP213X_STATUS CP213x_TransferReadSync(CP213X_DEVICE device, uint8_t* buffer, uint32_t count,
                                      int releaseChipSelect, uint32_t, uint32_t* read)
{
    return Bench::Instance().ServeTransfer(BusEvent::Kind::ReadSync, device, nullptr, buffer, count,
                                           releaseChipSelect != 0, read);
}

// Full duplex: both buffers must hold count bytes, since one byte comes in for each byte sent.
CP213X_STATUS CP213x_TransferWriteRead(CP213X_DEVICE device, const uint8_t* transmit, uint8_t* receive,
                                       uint32_t count, int releaseChipSelect, uint32_t,
                                       uint32_t* transferred)
{
    return Bench::Instance().ServeTransfer(BusEvent::Kind::WriteRead, device, transmit, receive, count,
                                           releaseChipSelect != 0, transferred);
}

} // extern "C"
