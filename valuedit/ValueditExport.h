/*
 * Marks classes as exported when VALUEDIT_BUILD is defined, otherwise as imported.
 */
#pragma once

#include <QtGlobal>

#if defined(VALUEDIT_BUILD)
#  define VALUEDIT_EXPORT Q_DECL_EXPORT
#else
#  define VALUEDIT_EXPORT Q_DECL_IMPORT
#endif
