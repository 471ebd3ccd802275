// What an XML node holds; stored as a 32-bit number and compared by value.
#pragma once

#include "object_model/types.h"

namespace xml {

enum class node_kind : int32 {
  element = 0,
  processing_instruction = 1,
  comment = 2,
  cdata = 3,
  // The top level of a document.
  document = 4,
  // Made by nothing; the root lookup takes it for an element.
  reserved = 5,
};

}  // namespace xml
