/*
 * C interface of the CP2130 USB-to-SPI bridge library, as the device
 * library uses it. This is our own stand-in: the calls are served by the
 * simulated encoder bench. Every call returns 0 on success.
 */
#ifndef CP213X_STANDIN_H
#define CP213X_STANDIN_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(CP213X_STANDIN_BUILD)
#    define CP213X_API __declspec(dllexport)
#  else
#    define CP213X_API __declspec(dllimport)
#  endif
#else
#  define CP213X_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque device handle; 0 means no device. */
typedef uint64_t CP213X_DEVICE;
typedef int CP213X_STATUS;

/* Plain failure codes of the stand-in (0 = success). */
#define CP213X_SUCCESS             0x00
#define CP213X_INVALID_HANDLE      0x01
#define CP213X_INVALID_PARAMETER   0x02
#define CP213X_DEVICE_NOT_FOUND    0x03
#define CP213X_DEVICE_IO_FAILED    0x04
#define CP213X_TIMEOUT             0x05
#define CP213X_ALREADY_DONE        0x50 /* reported for a setting that was already in force */

CP213X_API CP213X_STATUS CP213x_GetNumDevices(uint32_t* count);
CP213X_API CP213X_STATUS CP213x_OpenByIndex(uint32_t index, CP213X_DEVICE* device);
/* Non-zero when the handle refers to an open device. */
CP213X_API int CP213x_IsOpened(CP213X_DEVICE device);
CP213X_API CP213X_STATUS CP213x_Close(CP213X_DEVICE device);
CP213X_API CP213X_STATUS CP213x_Reset(CP213X_DEVICE device);
CP213X_API CP213X_STATUS CP213x_SetSpiDelay(CP213X_DEVICE device, uint8_t channel, uint8_t delayMode,
                                            uint16_t interByteDelay, uint16_t postAssertDelay,
                                            uint16_t preDeassertDelay);
/* Control byte: bit 3 clock phase, bits 2..0 clock code (0 = 12 MHz ... 7 = 93.75 kHz). */
CP213X_API CP213X_STATUS CP213x_SetSpiControlByte(CP213X_DEVICE device, uint8_t channel, uint8_t controlByte);
/* mode 2: this channel active, all others idle. */
CP213X_API CP213X_STATUS CP213x_SetChipSelect(CP213X_DEVICE device, uint8_t channel, uint8_t mode);
/* mode 2: push-pull output. */
CP213X_API CP213X_STATUS CP213x_SetGpioModeAndLevel(CP213X_DEVICE device, uint8_t pin, uint8_t mode, uint8_t level);
CP213X_API CP213X_STATUS CP213x_GetGpioModeAndLevel(CP213X_DEVICE device, uint8_t pin, uint8_t* mode, uint8_t* level);
CP213X_API CP213X_STATUS CP213x_GetChipSelect(CP213X_DEVICE device, uint16_t* channelCsEnable, uint16_t* pinCsEnable);
CP213X_API CP213X_STATUS CP213x_TransferWrite(CP213X_DEVICE device, const uint8_t* buffer, uint32_t count,
                                              int releaseChipSelect, uint32_t timeoutMs, uint32_t* written);
CP213X_API CP213X_STATUS CP213x_TransferReadSync(CP213X_DEVICE device, uint8_t* buffer, uint32_t count,
                                                 int releaseChipSelect, uint32_t timeoutMs, uint32_t* read);
CP213X_API CP213X_STATUS CP213x_TransferWriteRead(CP213X_DEVICE device, const uint8_t* transmit, uint8_t* receive,
                                                  uint32_t count, int releaseChipSelect, uint32_t timeoutMs,
                                                  uint32_t* transferred);

#ifdef __cplusplus
}
#endif

#endif
