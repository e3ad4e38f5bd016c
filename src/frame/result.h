// Result codes shared by every export and internal operation: the public
// header's HB_OK, HB_FAILED and HB_BAD_ARGUMENT, which the exports check
// them against (the frame does not include the public header).
#pragma once

inline constexpr int hb_ok = 0;
inline constexpr int hb_failed = -1;        // a system call, a time-out, memory, refused data
inline constexpr int hb_bad_argument = -2;  // a NULL pointer, a length or a mode out of range
