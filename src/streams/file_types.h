// The size types, seek origins and flag words shared by every file and stream.
#pragma once

#include "object_model/types.h"

// Signed 64-bit byte position, offset or length of every seek, position and length operation.
using filesize = int64;
// Unsigned 32-bit byte count of every read and write.
using memsize = uint32;

namespace file {

enum e_seek : int {
  seek_begin = 0,
  seek_current = 1,
  seek_end = 2,
};

// The one flag word of every open, in files and file systems alike.
using open_flags = uint32;
using e_open = open_flags;
inline constexpr open_flags open_read = 0x1;
inline constexpr open_flags open_write = 0x2;
inline constexpr open_flags open_share_mask = 0x70;
inline constexpr open_flags open_share_exclusive = 0x10;
inline constexpr open_flags open_share_read = 0x20;
inline constexpr open_flags open_share_write = 0x30;
inline constexpr open_flags open_share_all = 0x40;
inline constexpr open_flags open_no_inherit = 0x80;
inline constexpr open_flags open_create = 0x1000;
inline constexpr open_flags open_keep_contents = 0x2000;
inline constexpr open_flags open_text = 0x4000;
inline constexpr open_flags open_binary = 0x8000;
inline constexpr open_flags open_create_folders = 0x10000;

// State word of a stream: a read that came short, and the bit tested together with it.
inline constexpr uint32 state_fail = 0x2;
inline constexpr uint32 state_bad = 0x4;
inline constexpr uint32 state_fail_or_bad = state_fail | state_bad;

// Text-format word of a stream.
inline constexpr uint32 text_separate = 0x1;
inline constexpr uint32 text_parenthesize = 0x2;

}  // namespace file
