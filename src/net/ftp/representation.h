// How a transfer represents its data (TYPE with its format), and the letters of the structure
// (STRU) and transfer mode (MODE) commands.
#pragma once

#include "object_model/object.h"

namespace ftp {

class representation : virtual public ::object {
public:
  enum e_type : int32 { type_ascii = 0, type_ebcdic = 1, type_image = 2, type_local = 3 };
  enum e_format : int32 { format_none = 0, format_non_print = 1, format_telnet = 2, format_carriage_control = 3 };

  explicit representation(int32 type = type_ascii, int32 format = format_none) : type(type), format(format) {}
  representation(const representation& other) : ::object(), type(other.type), format(other.format) {}
  representation& operator=(const representation& other) {
    type = other.type;
    format = other.format;
    return *this;
  }

  bool operator==(const representation& other) const { return type == other.type && format == other.format; }

  // "A", "E", "I", "L"; empty for another value.
  static const char* type_letter(int32 type);
  // "N", "T", "C"; empty for none and for another value.
  static const char* format_letter(int32 format);

  int32 type;
  int32 format;
};

enum class structure : int32 { file = 0, record = 1, page = 2 };
enum class transfer_mode : int32 { stream = 0, block = 1, compressed = 2 };

// "F", "R", "P"; empty for another value.
const char* letter_of(structure value);
// "S", "B", "C"; empty for another value.
const char* letter_of(transfer_mode value);

}  // namespace ftp
