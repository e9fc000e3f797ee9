// What the shared library exports: the declarations marked MAVPACK_API. The
// library is built with hidden visibility, so everything else stays inside
// it; in the static library the mark changes nothing.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define MAVPACK_API __attribute__((visibility("default")))
#else
#define MAVPACK_API
#endif
