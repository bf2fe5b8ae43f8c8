#pragma once

// The CP2130 interface library: the vendor's, or our stand-in in front of
// the simulated bench. Only the calls that Spibridge uses are needed.
//
// Spibridge keeps the device handle in a 64-bit field and names the handle
// type CP213X_DEVICE. With the vendor library, map that name onto the
// vendor's handle type (CMake setting CP2130_HANDLE_TYPE); pointer and
// integer handles both round-trip through ToDevice/FromDevice.
#if defined(VANTORA_VENDOR_CP2130)
#  include <SLAB_USB_SPI.h>
#  if defined(VANTORA_CP2130_HANDLE_TYPE)
using CP213X_DEVICE = VANTORA_CP2130_HANDLE_TYPE;
#  endif
#else
#  include <cp213x_standin.h>
#endif

#include <cstdint>
#include <type_traits>

namespace cp213x {

// Templates, so that only the branch for the actual handle type is compiled.
template <typename Device = CP213X_DEVICE>
inline Device ToDevice(uint64_t handle)
{
    if constexpr (std::is_pointer_v<Device>)
        return reinterpret_cast<Device>(static_cast<uintptr_t>(handle));
    else
        return static_cast<Device>(handle);
}

template <typename Device>
inline uint64_t FromDevice(Device device)
{
    if constexpr (std::is_pointer_v<Device>)
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(device));
    else
        return static_cast<uint64_t>(device);
}

} // namespace cp213x
