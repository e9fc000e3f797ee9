// What the shared library exports: the declarations marked MAVPACK_API. The
// library is built with hidden visibility, so everything else stays inside
// it; in the static library the mark changes nothing.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define MAVPACK_API __attribute__((visibility("default")))
// For the library's own parts of public classes (their opaque state), which
// would otherwise be exported with the class.
#define MAVPACK_HIDDEN __attribute__((visibility("hidden")))
#else
#define MAVPACK_API
#define MAVPACK_HIDDEN
#endif
