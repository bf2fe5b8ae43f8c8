/*
 * Exports the bench library's symbols, and imports them for Windows users.
 */
#pragma once

#if defined(_WIN32)
#  if defined(BENCH_BUILD)
#    define BENCH_EXPORT __declspec(dllexport)
#  else
#    define BENCH_EXPORT __declspec(dllimport)
#  endif
#else
#  define BENCH_EXPORT __attribute__((visibility("default")))
#endif
