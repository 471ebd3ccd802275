// file::plain_text_stream_base: the common part of the plain-text streams (the text-format
// word of file::stream_base: text_separate, text_parenthesize).
#pragma once

#include "streams/stream_base.h"

namespace file {

class plain_text_stream_base : virtual public stream_base {
public:
  plain_text_stream_base() { set_word(0); }
  ~plain_text_stream_base() override = default;
};

}  // namespace file
