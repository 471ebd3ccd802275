// The XML writer: a node and its subtree as text, in the fixed layout (CRLF and tabs when
// asked, a blank after every attribute, escaped values).
#include <string>

#include "values/property_set.h"
#include "xml/department.h"
#include "xml/node.h"
#include "xml/output_options.h"
#include "xml/xml_text.h"

namespace xml {

namespace {

// The text is gathered in a buffer that grows geometrically and becomes one string at the end.
using text_buffer = std::string;

void append(text_buffer& out, const string& s) { out.append(s.view()); }
void append(text_buffer& out, const text_slot& s) { out.append(s.c_str(), static_cast<std::size_t>(s.get_length())); }

void append_tabs(text_buffer& out, int32 depth) {
  if (depth > 0) out.append(static_cast<std::size_t>(depth), '\t');
}

void append_attributes(text_buffer& out, const attr_array& attributes, const output_options& o) {
  if (attributes.get_count() <= 0) return;
  out += ' ';
  attributes.for_each_reading([&](const property& p) { append(out, p.get_xml_attribute(&o)); });
}

// Element text as the parser reads it back: entities, and the parser's escape character
// doubled so that it survives.
string escaped_value(const string& value, const output_options& o) {
  if (!o.escape_values || o.entities == nullptr) return value;
  const string escaped = o.entities->escape(value);
  if (escaped.find('\\') < 0) return escaped;
  text_buffer out;
  for (const char* p = escaped.c_str(); p < escaped.end(); ++p) {
    if (*p == '\\') out += '\\';
    out += *p;
  }
  return string(out);
}

// The writer carries the depth itself: the shared default record is never written to, so
// writers on several threads do not disturb each other's indentation.
// The XML declaration, which other readers accept only as the first bytes of a document.
bool is_declaration(const node& n) { return n.kind() == node_kind::processing_instruction && n.name() == "xml"; }

void write_node(text_buffer& out, const node& n, const output_options& o, int32 depth, bool line_break = true) {
  const std::size_t start = out.size();
  if (o.new_line && line_break) {
    out += "\r\n";
    append_tabs(out, depth);
  }
  const node_list& children = n.children();
  switch (n.kind()) {
    case node_kind::document:
      for (const node* child : children) {
        // A document that opens with its declaration starts with it, without a line break.
        if (child == children[0] && is_declaration(*child) && depth == 0) {
          out.resize(start);
          write_node(out, *child, o, depth, false);
          continue;
        }
        write_node(out, *child, o, depth);
      }
      return;
    case node_kind::processing_instruction:
      out += "<?";
      append(out, n.name());
      append_attributes(out, n.attributes(), o);
      out += "?>";
      return;
    case node_kind::comment:
      out += "<!--";
      append(out, n.value_slot());
      out += "-->";
      return;
    case node_kind::cdata:
      out += "<![CDATA[";
      append(out, n.value_slot());
      out += "]]>";
      return;
    default:
      break;
  }
  out += '<';
  append(out, n.name());
  append_attributes(out, n.attributes(), o);
  const bool has_children = children.get_size() > 0;
  if (!has_children && n.value_slot().is_empty()) {
    out += "/>";
    return;
  }
  out += '>';
  const bool lines = o.new_line && has_children;
  const int32 inner = lines ? depth + 1 : depth;
  for (const node* child : children) write_node(out, *child, o, inner);
  // A copy that leaves a pooled value pooled.
  const string value = n.value_slot().copy();
  if (!value.trimmed().is_empty()) {
    if (lines) {
      out += "\r\n";
      append_tabs(out, inner);
    }
    append(out, escaped_value(value, o));
  }
  if (lines) {
    out += "\r\n";
    append_tabs(out, inner - 1);
  }
  out += "</";
  append(out, n.name());
  out += '>';
}

}  // namespace

string escape_html_text(const char* text) { return markup_escape(text, markup_html); }

string node::get_xml(output_options* options) const {
  const output_options* o = options != nullptr ? options : get_department(get_app()).get_output_options();
  output_options fallback;
  if (o == nullptr) o = &fallback;
  text_buffer out;
  write_node(out, *this, *o, o->indent_depth);
  return string(out);
}

}  // namespace xml
