#pragma once
#include <cstddef>

namespace platform {
// Whether the bytes are a Qt binary resource file that Qt can read without
// going outside them: every offset and length in bounds, a tree without
// cycles, a name for every node below the root, no compressed entries.
bool IsSafeResourceBundle(const unsigned char* data, size_t size);
}  // namespace platform
