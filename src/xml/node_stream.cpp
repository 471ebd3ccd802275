// The stream form of nodes and documents: their XML text as one string.
#include "streams/istream.h"
#include "streams/ostream.h"
#include "xml/document.h"
#include "xml/node.h"

namespace xml {

void node::write(::file::ostream& stream) const { stream.write(get_xml(nullptr)); }

void node::read(::file::istream& stream) {
  clear();
  string text;
  stream.read(text);
  if (stream.fail()) return;
  load(text.c_str(), text.c_str() + text.get_length(), nullptr);
}

void document::read(::file::istream& stream) {
  m_children.remove_all();
  m_attributes.remove_all();
  string text;
  stream.read(text);
  if (stream.fail()) return;
  load(text);
}

}  // namespace xml
