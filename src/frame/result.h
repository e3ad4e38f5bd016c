// Result codes shared by every export and internal operation: the public
// header's HB_OK, HB_FAILED and HB_BAD_ARGUMENT.
#pragma once

#include "hostbridge.h"

// Success.
inline constexpr int hb_ok = HB_OK;
// A system call, a time-out, memory, refused data.
inline constexpr int hb_failed = HB_FAILED;
// A NULL pointer, a length or a mode out of range.
inline constexpr int hb_bad_argument = HB_BAD_ARGUMENT;
