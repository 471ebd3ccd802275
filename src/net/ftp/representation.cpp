// The letters of the TYPE, STRU and MODE commands.
#include "net/ftp/representation.h"

namespace ftp {

// Maps the values for type, format, structure and transfer mode to the one-letter arguments of
// their FTP commands; each lookup returns a string literal, which the caller must not free, and an
// unlisted value, such as format_none, gives an empty text, not a null pointer.
const char* representation::type_letter(int32 type) {
  switch (type) {
    case type_ascii: return "A";
    case type_ebcdic: return "E";
    case type_image: return "I";
    case type_local: return "L";
    default: return "";
  }
}

const char* representation::format_letter(int32 format) {
  switch (format) {
    case format_non_print: return "N";
    case format_telnet: return "T";
    case format_carriage_control: return "C";
    default: return "";
  }
}

const char* letter_of(structure value) {
  switch (value) {
    case structure::file: return "F";
    case structure::record: return "R";
    case structure::page: return "P";
    default: return "";
  }
}

const char* letter_of(transfer_mode value) {
  switch (value) {
    case transfer_mode::stream: return "S";
    case transfer_mode::block: return "B";
    case transfer_mode::compressed: return "C";
    default: return "";
  }
}

}  // namespace ftp
