// The document: its entity maps, loading from text, streams and files, and the root lookup.
#include "xml/document.h"

#include <string>

#include "object_model/whole_file.h"
#include "streams/file.h"
#include "xml/department.h"
#include "xml/parser.h"

namespace xml {

document::document(quelm::application* app, parse_options* options) : object(app), node(app) {
  m_kind = node_kind::document;
  m_parent = nullptr;
  m_document = this;
  m_parse_options = options;
  add_predefined_entities();
}

document::~document() = default;

void document::add_predefined_entities() {
  m_internal_entities.set_at("lt", "<");
  m_internal_entities.set_at("gt", ">");
  m_internal_entities.set_at("quot", "\"");
  m_internal_entities.set_at("apos", "'");
  m_internal_entities.set_at("amp", "&");
}

parse_options* document::get_parse_options() {
  if (m_parse_options != nullptr) return m_parse_options;
  if (!m_own_options) m_own_options = std::make_unique<parse_options>(*get_department(get_app()).get_parse_options());
  return m_own_options.get();
}

bool document::load(const char* text) {
  // Copied first: the text may belong to a node that releasing the top level frees.
  const string source(text != nullptr ? text : "");
  m_children.remove_all();
  m_text = source;
  parse_options* options = get_parse_options();
  if (options == m_own_options.get()) options->clear_error();
  smart_pointer<node> root(adopt_new(new node(static_cast<node*>(this))));
  parser p(this, *options, &m_text, m_text.c_str(), m_text.get_length());
  const strsize end = p.load(*root, 0, 1);
  if (end < 0) return false;
  m_children.add(root);
  bool done = false;
  bool failed = false;
  p.load_misc(*root, end, done, failed);
  // Only the nodes are kept: the working copy is as large as the text.
  if (!options->error_occurred.load()) m_text = string();
  return true;
}

bool document::load(::file::file& f) {
  std::string bytes;
  constexpr std::size_t piece = 1 << 20;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + piece);
    const memsize got = f.read(bytes.data() + had, piece);
    bytes.resize(had + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return load(string(bytes));
}

bool document::load_file(const char* path) {
  m_path = path;
  std::string bytes;
  // An unreadable file reads as an empty text, which holds no root.
  if (path != nullptr) read_whole_file(path, bytes);
  return load(string(bytes));
}

node* document::get_root() {
  for (node* n : m_children)
    if (n->kind() == node_kind::element || n->kind() == node_kind::reserved) return n;
  smart_pointer<node> root(adopt_new(new node(static_cast<node*>(this))));
  m_children.add(root);
  return root;
}

void document::assign(document* other) {
  if (other == nullptr || other == this) return;
  get_root()->node::assign(other->get_root());
}

// ---- node::load, which needs the document's working text ------------------------------------

const char* node::load(const char* text, const char* end, parse_options* options) {
  if (text == nullptr) return nullptr;
  if (end == nullptr || end < text) end = text + std::char_traits<char>::length(text);
  parse_options* o = options;
  // A node of no document with no options parses with a copy of the defaults: the department's
  // record is shared by every thread and is not written to.
  std::unique_ptr<parse_options> scratch;
  if (o == nullptr && m_document != nullptr) o = m_document->get_parse_options();
  if (o == nullptr) {
    scratch = std::make_unique<parse_options>(*get_department(get_app()).get_parse_options());
    o = scratch.get();
  }
  int32 depth = 1;
  for (const node* p = m_parent; p != nullptr && p != m_document && depth < 1 << 20; p = p->m_parent) ++depth;
  if (m_document != nullptr) {
    // Entity references may rebuild the text: the parse runs on the document's own copy.
    document& d = *m_document;
    strsize start = 0;
    const char* own = d.m_text.c_str();
    if (text >= own && end <= own + d.m_text.get_length()) {
      start = static_cast<strsize>(text - own);
      if (end != own + d.m_text.get_length()) d.m_text = string(own, static_cast<strsize>(end - own));
    } else {
      const string source(text, static_cast<strsize>(end - text));
      d.m_text = source;
    }
    parser p(&d, *o, &d.m_text, d.m_text.c_str(), d.m_text.get_length());
    const strsize r = p.load(*this, start, depth);
    return r < 0 ? nullptr : p.text() + r;
  }
  // A copy: the text may belong to a child that the parse releases first.
  const string source(text, static_cast<strsize>(end - text));
  parser p(nullptr, *o, nullptr, source.c_str(), source.get_length());
  p.report_against(text);
  const strsize r = p.load(*this, 0, depth);
  return r < 0 ? nullptr : text + r;
}

bool node::load(const char* text, parse_options* options) {
  return load(text, nullptr, options) != nullptr;
}

}  // namespace xml
