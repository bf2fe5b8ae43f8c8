#pragma once

// A shared library that carries the images the way the widget library does;
// a test that calls into it has it loaded.

#include <QtGlobal>

#ifdef IMAGES_PROBE_BUILD
#define IMAGES_PROBE_EXPORT Q_DECL_EXPORT
#else
#define IMAGES_PROBE_EXPORT Q_DECL_IMPORT
#endif

// True when the library sees its own images in the resources.
IMAGES_PROBE_EXPORT bool ImagesProbeSeesImages();
