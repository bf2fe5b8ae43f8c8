/*
 * Exports the library's symbols while it is built and imports them for its users.
 */
#pragma once

#if defined(_WIN32)
#  if defined(VANTORA_WIDGETS_BUILD)
#    define VANTORA_WIDGETS_EXPORT __declspec(dllexport)
#  else
#    define VANTORA_WIDGETS_EXPORT __declspec(dllimport)
#  endif
#else
#  define VANTORA_WIDGETS_EXPORT __attribute__((visibility("default")))
#endif
