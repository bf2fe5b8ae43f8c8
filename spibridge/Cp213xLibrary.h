#pragma once

// The CP2130 interface library: the vendor's, or our stand-in in front of
// the simulated bench. Only the calls that Spibridge uses are needed.
//
// Spibridge keeps the device handle in a 64-bit field and names the handle
// type CP213X_DEVICE. With the vendor library, map that name onto the
// vendor's handle type below (the handle must round-trip through 64 bits).
#if defined(VANTORA_VENDOR_CP2130)
#  include <SLAB_USB_SPI.h>
#  if defined(VANTORA_CP2130_HANDLE_TYPE)
using CP213X_DEVICE = VANTORA_CP2130_HANDLE_TYPE;
#  endif
#else
#  include <cp213x_standin.h>
#endif
