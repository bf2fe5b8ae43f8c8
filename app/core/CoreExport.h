/*
 * Lets one class declaration serve both sides: exported while building the core, imported
 * elsewhere.
 */
#pragma once

#if defined(_WIN32)
#  if defined(VANTORA_CORE_BUILD)
#    define VANTORA_CORE_EXPORT __declspec(dllexport)
#  else
#    define VANTORA_CORE_EXPORT __declspec(dllimport)
#  endif
#else
#  define VANTORA_CORE_EXPORT __attribute__((visibility("default")))
#endif
