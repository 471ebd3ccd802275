// Fuzz target: a keyboard layout description and a key description over any bytes, then keys and
// characters typed through the layout read.
#include <cstddef>
#include <cstdint>

#include "containers/smart_pointer.h"
#include "zorth/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const string text(reinterpret_cast<const char*>(data), static_cast<strsize>(size));
  smart_pointer<user::keyboard_layout> layout(adopt_new(new user::keyboard_layout()));
  if (layout->load_text(text)) {
    // Every key with and without the modifiers, then dead keys followed by characters.
    for (int32 key = 0; key <= user::key_print_screen; ++key) {
      for (uint32 flags : {0u, user::key_flag_shift, user::key_flag_ralt}) {
        (void)layout->process_key(static_cast<int32>(static_cast<uint32>(key) | flags));
        (void)layout->process_char("e");
      }
    }
  }
  smart_pointer<user::keyboard> board(adopt_new(new user::keyboard()));
  if (board->load_os_key_map_text(text)) {
    user::key_message message;
    for (int32 scan = 0; scan < 128; ++scan) {
      message.scan = scan;
      message.vkey = static_cast<uint32>(scan);
      message.extended = scan & 1;
      board->translate_os_key(message);
    }
  }
  return 0;
}
