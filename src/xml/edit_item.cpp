// Replay and stream form of a recorded XML change.
#include "xml/edit_item.h"

#include <vector>

#include "containers/container_stream.h"
#include "streams/istream.h"
#include "streams/ostream.h"
#include "xml/node.h"

namespace xml {

edit_item::edit_item(const edit_item& other)
    : object(other.get_app()),
      ::file::serializable(),
      m_kind(other.m_kind),
      m_path(other.m_path),
      m_name(other.m_name),
      m_value(other.m_value) {}

bool edit_item::apply(node& n) const {
  switch (m_kind) {
    case kind_attribute_value:
      n.set_attribute_value(m_name.c_str(), var(m_value));
      return true;
    case kind_name:
      n.set_name(m_name);
      return true;
    case kind_value:
      n.set_value(m_value);
      return true;
    case kind_set_attribute:
      n.set_attribute(m_name.c_str(), var(m_value));
      return true;
    default:
      return false;
  }
}

void edit_item::write(::file::ostream& stream) const {
  stream.write(m_kind);
  stream.write(static_cast<int32>(m_path.get_size()));
  for (int i = 0; i < m_path.get_size(); ++i) stream.write(static_cast<int32>(m_path.element_at(i)));
  stream.write(m_name);
  stream.write(m_value);
}

void edit_item::read(::file::istream& stream) {
  int32 kind = 0;
  stream.read(kind);
  uint32 count = 0;
  if (stream.fail() || !stream.read_count(count, sizeof(int32))) return;
  std::vector<int> path;
  if (!container_stream::read_int_run(stream, count, path)) return;
  string name;
  string value;
  stream.read(name);
  stream.read(value);
  if (stream.fail()) return;
  m_kind = kind;
  m_path.remove_all();
  for (int position : path) m_path.add(position);
  m_name = name;
  m_value = value;
}

}  // namespace xml
