// The stream form of nodes and documents: their XML text as one string.
#include "streams/istream.h"
#include "streams/ostream.h"
#include "xml/document.h"
#include "xml/node.h"

namespace xml {

namespace {

// What an empty document writes: no element, at most line ends and tabs.
bool holds_nothing(const string& text) { return text.trimmed().is_empty(); }

}  // namespace

void node::write(::file::ostream& stream) const { stream.write(get_xml(nullptr)); }

void node::read(::file::istream& stream) {
  clear();
  string text;
  stream.read(text);
  if (stream.fail()) return;
  // A text that does not parse is a failed read: the node keeps what was built before the
  // failure, and the stream says so.
  if (load(text.c_str(), text.c_str() + text.get_length(), nullptr) == nullptr && !holds_nothing(text))
    stream.set_state_bits(::file::state_fail);
}

void document::read(::file::istream& stream) {
  m_children.remove_all();
  m_attributes.remove_all();
  string text;
  stream.read(text);
  if (stream.fail()) return;
  // An empty document writes no element and reads back as one; any other text must parse.
  if (!load(text) && !holds_nothing(text)) stream.set_state_bits(::file::state_fail);
}

}  // namespace xml
