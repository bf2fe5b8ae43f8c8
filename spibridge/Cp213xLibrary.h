#pragma once

// The CP2130 interface library: the vendor's, or our stand-in in front of
// the simulated bench. Only the calls that Spibridge uses are needed.
#if defined(VANTORA_VENDOR_CP2130)
#  include <SLAB_USB_SPI.h>
#else
#  include <cp213x_standin.h>
#endif
