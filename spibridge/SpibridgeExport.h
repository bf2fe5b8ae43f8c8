/*
 * Exports the marked class from the library, or imports it for Windows users.
 */
#pragma once

#if defined(_WIN32)
#  if defined(SPIBRIDGE_BUILD)
#    define SPIBRIDGE_EXPORT __declspec(dllexport)
#  else
#    define SPIBRIDGE_EXPORT __declspec(dllimport)
#  endif
#else
#  define SPIBRIDGE_EXPORT __attribute__((visibility("default")))
#endif
