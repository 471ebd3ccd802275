// Reading HRC syntax descriptions into types, regions, entities and schemes.
#include "hilite/hrc_parser.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "containers/smart_pointer.h"
#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "filesystem/path.h"
#include "object_model/whole_file.h"
#include "hilite/exception.h"
#include "quelm/application.h"
#include "values/var.h"
#include "xml/document.h"
#include "xml/parse_options.h"
#include "xml/node.h"
#include "hilite/xml_reading.h"

namespace hilite {

using namespace xml_reading;

namespace {

// The folder part of a location, with its separator.
string folder_of(const string& location) {
  // The scan runs backwards and keeps the separator: "a.zip:hrc/x.hrc" gives "a.zip:hrc/" and
  // "a.zip:x.hrc" gives "a.zip:". Without a separator the result is empty, and a link appended to
  // it is used as it stands.
  const char* text = location.c_str();
  for (strsize i = location.get_length(); i > 0; --i) {
    const char c = text[i - 1];
    if (c == '/' || c == '\\' || c == ':') return string(text, i);
  }
  return string();
}

// A decimal number as far as it reads; 0 when nothing does. The point is always '.', whatever
// the process's locale says.
double read_weight(const string& text) {
  const char* p = text.c_str();
  const char* end = p + text.get_length();
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
  // hand. A minus sign it reads itself.
  if (p < end && *p == '+') ++p;
  double value = 0;
  // Reading stops at the first character that does not fit, so "1.5x" gives 1.5. A number out of
  // range for double gives 0, like text without a number.
  if (std::from_chars(p, end, value, std::chars_format::general).ec != std::errc()) return 0;
  return value;
}

}  // namespace

// The body is loaded on the first request. The answer is null when loading failed, when the type
// has no scheme of its own name, or while its body is still being read, since add_type sets
// base_scheme last.
scheme* file_type_impl::get_base_scheme() {
  if (!body_started && parser != nullptr) parser->load_file_type(this);
  return base_scheme;
}

string file_type_impl::get_parameter_name(int32 index) const {
  // An index outside the list throws here, unlike the lookups by name, which answer an empty
  // string.
  if (index < 0 || index >= static_cast<int32>(parameter_names.size())) throw parameter_index_error();
  return parameter_names[static_cast<std::size_t>(index)];
}

string file_type_impl::get_parameter_value(const char* name) const {
  const string user = lookup(user_values, name);
  // An empty user value counts as none, so setting a parameter to null or "" restores its default.
  if (!user.is_empty()) return user;
  return get_parameter_default(name);
}

void file_type_impl::set_parameter_value(const char* name, const char* value) {
  if (name == nullptr) return;
  user_values[name] = value != nullptr ? value : "";
}

string file_type_impl::lookup(const std::map<std::string, string>& table, const char* name) {
  if (name == nullptr) return string();
  const auto found = table.find(name);
  return found != table.end() ? found->second : string();
}

// The weights of all matching choosers add up: a file name chooser of 2.0 and a first line chooser
// of 1.0 that both match give 3.0. A null file name or first line leaves out the choosers of that
// kind.
double file_type_impl::match_weight(const char* file_name, const char* first_line) const {
  double sum = 0.0;
  for (const auto& chooser : choosers) {
    const char* subject = chooser->kind == 0 ? file_name : first_line;
    if (subject == nullptr || !chooser->expression) continue;
    regexp_matches m{};
    if (chooser->expression->parse(string(subject), 0, -1, &m, nullptr, 0, -1)) sum += chooser->weight;
  }
  return sum;
}

file_type* scheme_impl::get_file_type() const { return file_type; }

HRCParserImpl::HRCParserImpl(quelm::application* app) : ::object(app) {}

HRCParserImpl::~HRCParserImpl() = default;

string HRCParserImpl::read_location(const string& location) {
  quelm::application* app = get_app();
  if (app != nullptr && app->file.is_set()) return app->file->as_string(var(location));
  // Without an application's file service, the framework's file system still reads files inside
  // ZIP archives; a plain file is read as the path names it.
  if (location.find_ci(".zip:") < 0) {
    // A missing or unreadable file is a source that cannot be opened, not an empty one.
    std::string bytes;
    if (!read_whole_file(location, bytes)) throw io_exception(app, location.c_str());
    return string(bytes);
  }
  ::file::system files(app);
  return files.as_string(::file::path(location), app);
}

void HRCParserImpl::load_source(const char* location, const char* source) {
  // Loads nest: a name in this source can make load_file_type read another source before this one
  // is finished. Each level therefore keeps the outer location and text and puts them back on
  // every way out.
  const string saved_location = current_location;
  const string saved_source = current_source;
  current_location = location != nullptr ? location : "";
  current_source = source != nullptr ? source : "";
  try {
    parse_hrc(current_source.c_str());
  } catch (const exception& e) {
    // The fields are restored here too: a failed source must not leave later relative
    // locations resolving against it.
    current_location = saved_location;
    current_source = saved_source;
    // An HRCParserException leaves here as a plain hilite::exception with the same text inside, so
    // callers should not catch the derived type.
    throw exception(get_app(), e.get_message().c_str());
  } catch (...) {
    current_location = saved_location;
    current_source = saved_source;
    throw;
  }
  current_location = saved_location;
  current_source = saved_source;
}

// Elements are taken in document order, and add_type looks its prototype up at once, so a
// prototype has to come before its type, in this source or in one loaded earlier. Elements of
// other names are ignored.
void HRCParserImpl::parse_hrc(const char* text) {
  const syntax_document doc(get_app(), text);
  xml::node* root = doc.root();
  if (root == nullptr || root->name() != "hrc") throw HRCParserException(get_app(), "main '<hrc>' block not found");
  // The first source that states a version sets it; later ones leave it alone.
  if (version.is_empty()) version = attribute(root, "version");
  // A nested load finds updating already set. Only the outermost call links the schemes and clears
  // the flag, so update_links runs once, after the nested sources have added their parts.
  const bool outermost = !updating;
  updating = true;
  try {
    for (int i = 0; i < root->get_children_count(); ++i) {
      xml::node* child = root->children()[i];
      if (!is_element(child)) continue;
      if (child->name() == "prototype" || child->name() == "package") {
        add_prototype(child);
      } else if (child->name() == "type") {
        add_type(child);
      }
    }
  } catch (...) {
    // A nested failure leaves the flag to the outer call, which is still at work.
    if (outermost) updating = false;
    throw;
  }
  structure_changed = true;
  if (outermost) {
    update_links();
    updating = false;
  }
}

void HRCParserImpl::add_prototype(xml::node* element) {
  const string name = attribute(element, "name");
  const string group = attribute(element, "group");
  const string description = attribute(element, "description");
  if (name.is_empty()) {
    report_error("unnamed prototype ");
    return;
  }
  // The first prototype of a name wins. Replacing it would free an object that file_type_list and
  // other fields point to.
  if (file_types.contains(std::string(name.view()))) {
    report_error("Duplicate prototype '" + name + "'");
    return;
  }
  // The type is built aside and enters the tables only at the end, after its choosers and
  // parameters have been gathered.
  auto type = std::make_unique<file_type_impl>(this);
  type->name = name;
  type->group = group;
  type->description = description.is_empty() ? name : description;
  type->package_only = element->name() == "package";
  for (int i = 0; i < element->get_children_count(); ++i) {
    xml::node* child = element->children()[i];
    if (!is_element(child)) continue;
    const string& kind = child->name();
    if (kind == "location") {
      const string link = attribute(child, "link");
      if (link.is_empty()) {
        report_error("Bad 'location' link attribute in prototype '" + name + "'");
        continue;
      }
      // The link is joined to the folder of the source being read now, because current_location
      // will have changed by the time the type is loaded. If several locations are given, the last
      // one counts.
      type->location = folder_of(current_location) + link;
    } else if (kind == "filename" || kind == "firstline") {
      if (child->get_children_count() > 0) {
        report_warning("Bad '" + kind + "' element in prototype '" + name + "'");
        continue;
      }
      const string text = child->value();
      auto chooser = std::make_unique<FileTypeChooser>();
      chooser->expression = std::make_unique<cregexp>(text);
      // A pattern that does not compile costs only this chooser; the type keeps its others.
      if (!chooser->expression->is_ok()) {
        report_warning("Fault compiling chooser RE '" + text + "' in prototype '" + name + "'");
        continue;
      }
      chooser->expression->set_position_moves(true);
      chooser->kind = kind == "filename" ? 0 : 1;
      chooser->weight = kind == "filename" ? 2.0 : 1.0;
      // A weight attribute replaces the default of 2.0 or 1.0. One that cannot be read becomes 0,
      // and the chooser then adds nothing to the sum.
      if (child->find_attribute("weight") != nullptr) chooser->weight = read_weight(attribute(child, "weight"));
      type->choosers.push_back(std::move(chooser));
    } else if (kind == "parameters") {
      for (int j = 0; j < child->get_children_count(); ++j) {
        xml::node* param = child->children()[j];
        if (!is_element(param) || param->name() != "param") continue;
        const string pname = attribute(param, "name");
        const string pvalue = attribute(param, "value");
        const string pdescription = attribute(param, "description");
        if (pname.is_empty() || pvalue.is_empty()) {
          report_warning("Bad parameter in prototype '" + name + "'");
          continue;
        }
        type->parameter_names.push_back(pname);
        if (!pdescription.is_empty()) type->parameter_descriptions[std::string(pname.view())] = pdescription;
        type->default_values[std::string(pname.view())] = pvalue;
      }
    }
  }
  // The plain pointer is taken before the move empties type. The map owns the object and the list
  // only refers to it.
  file_type_impl* made = type.get();
  file_types[std::string(name.view())] = std::move(type);
  // A package can be found by name and imported, but it is neither enumerated nor chosen for a
  // file.
  if (!made->package_only) file_type_list.push_back(made);
}

void HRCParserImpl::add_type(xml::node* element) {
  const string name = attribute(element, "name");
  if (name.is_empty()) {
    report_error("Unnamed type found");
    return;
  }
  const auto found = file_types.find(std::string(name.view()));
  if (found == file_types.end()) {
    report_error("type '" + name + "' without prototype");
    return;
  }
  file_type_impl* type = found->second.get();
  // The first body of a type wins; a later one is reported and left unread.
  if (type->body_started) {
    report_warning("type '" + name + "' is already loaded");
    return;
  }
  type->body_started = true;
  file_type_impl* const saved_type = current_type;
  current_type = type;
  // Puts current_type back on each way out, exceptions included. Reading this body can load
  // another type's source, which sets current_type for itself and must hand it back for the
  // remaining elements here.
  struct restore_type {
    file_type_impl*& field;
    file_type_impl* value;
    ~restore_type() { field = value; }
  } restore{current_type, saved_type};
  for (int i = 0; i < element->get_children_count(); ++i) {
    xml::node* child = element->children()[i];
    if (!is_element(child)) continue;
    const string& kind = child->name();
    if (kind == "region") {
      const string rname = attribute(child, "name");
      const string parent = attribute(child, "parent");
      const string description = attribute(child, "description");
      if (rname.is_empty()) {
        report_error("No 'name' attribute in <region> element");
        continue;
      }
      // Names are stored with their type: "Comment" in type "c" becomes "c:Comment". A name
      // qualified with another type gives an empty string and is skipped.
      const string q = qualify_own_name(rname.c_str());
      if (q.is_empty()) continue;
      const string p = qualify_foreign_name(parent.c_str(), 0, true);
      if (!region_names.contains(std::string(q.view()))) {
        if (static_cast<int32>(region_list.size()) >= max_regions) {
          report_error("too many regions: '" + q + "' skipped");
          continue;
        }
        const region* parent_region = p.is_empty() ? nullptr : get_region_by_name(p.c_str());
        // The region's number is its position in region_list, which get_region_by_number relies
        // on. The list must therefore only grow at its end, with the push following directly.
        auto made = std::make_unique<region>(q.c_str(), description.c_str(), parent_region,
                                             static_cast<int32>(region_list.size()));
        region_names[std::string(q.view())] = made.get();
        region_list.push_back(std::move(made));
      } else {
        report_warning("Duplicate region '" + q + "' definition in type '" + name + "'");
      }
    } else if (kind == "entity") {
      const string ename = attribute(child, "name");
      const string evalue = attribute(child, "value");
      if (ename.is_empty() || evalue.is_empty()) {
        report_error("Bad entity attributes");
        continue;
      }
      const string q = qualify_own_name(ename.c_str());
      // References are expanded when the entity is defined, so a value can use only entities known
      // by then. Stored values need no further expansion. A later definition of the same name
      // replaces the earlier one, unlike a region.
      const string v = use_entities(evalue);
      if (!q.is_empty() && !v.is_empty()) entities[std::string(q.view())] = v;
    } else if (kind == "import") {
      const string imported = attribute(child, "type");
      // An import needs only the prototype of the other type. Its body is loaded when a name has
      // to be looked up there.
      if (imported.is_empty() || !file_types.contains(std::string(imported.view()))) {
        report_error("Import with bad '" + imported + "' attribute in type '" + name + "'");
      } else {
        type->imports.push_back(imported);
      }
    } else if (kind == "scheme") {
      add_scheme(child);
    }
  }
  // The base scheme is the one that bears the type's own name, "c:c" for type "c". The lookup
  // waits until all children are read, as the scheme may stand anywhere in the body.
  const string q = qualify_own_name(name.c_str());
  if (!q.is_empty()) type->base_scheme = find_scheme(q);
  if (type->base_scheme == nullptr && !type->package_only) report_warning("type '" + name + "' has no default scheme");
  type->body_complete = true;
}

scheme_impl* HRCParserImpl::find_scheme(const string& qualified) {
  const auto found = schemes.find(std::string(qualified.view()));
  return found != schemes.end() ? found->second.get() : nullptr;
}

file_type* HRCParserImpl::enumerate_file_types(int32 index) {
  // Null past the end lets a caller count up from 0 until nothing comes back.
  if (index < 0 || index >= static_cast<int32>(file_type_list.size())) return nullptr;
  return file_type_list[static_cast<std::size_t>(index)];
}

file_type* HRCParserImpl::get_file_type(const char* name) {
  if (name == nullptr) return nullptr;
  const auto found = file_types.find(name);
  return found != file_types.end() ? found->second.get() : nullptr;
}

const region* HRCParserImpl::get_region_by_number(int32 number) {
  if (number < 0 || number >= static_cast<int32>(region_list.size())) return nullptr;
  return region_list[static_cast<std::size_t>(number)].get();
}

file_type* HRCParserImpl::choose_file_type(const char* file_name, const char* first_line, int32 type_number) {
  file_type_impl* best = nullptr;
  double best_weight = 0.0;
  for (file_type_impl* t : file_type_list) {
    double w = 0.0;
    try {
      // A chooser that throws while matching takes only its own type out of the running.
      w = t->match_weight(file_name, first_line);
    } catch (...) {
      continue;
    }
    // While type_number is positive, a type that does not beat the best weight takes its place and
    // uses up one count. With just two types of weight 2.0 each and type_number 1, the first sets
    // the best weight and the second is answered.
    if (type_number > 0 && w - best_weight < 1e-6) {
      best = t;
      --type_number;
      continue;
    }
    // A type must be better by more than 1e-6, which absorbs rounding in the sums. On a tie the
    // earlier type in the list stays.
    if (w - best_weight > 1e-6 || best == nullptr) {
      best = t;
      best_weight = w;
    }
  }
  // The list ended before the requested count was used up.
  if (type_number > 0) return nullptr;
  // A file that no chooser recognises is plain text, not whatever type happens to come first.
  if (best != nullptr && best_weight <= 1e-6) {
    const auto plain = file_types.find("text");
    return plain != file_types.end() && !plain->second->package_only ? plain->second.get() : best;
  }
  return best;
}

void HRCParserImpl::load_file_type(file_type_impl* type) {
  // These flags stop a second load: of a body that came with another source, of a source now being
  // read, and of one that failed before.
  if (type == nullptr || type->body_started || type->source_requested || type->source_failed) return;
  // Set before reading, so a source that refers back to this type while it loads does not start
  // over.
  type->source_requested = true;
  try {
    // Failures are reported rather than thrown, so callers have to look at body_started or
    // base_scheme afterwards. A source that reads well but lacks this type leaves body_started
    // false.
    type->source_text = read_location(type->location);
    load_source(type->location.c_str(), type->source_text.c_str());
  } catch (const exception& e) {
    type->source_failed = true;
    report_fatal(e.get_message() + " [" + type->location + "]");
  } catch (const ::exception::base& e) {
    type->source_failed = true;
    report_fatal("Can't open source stream: " + e.get_message());
  } catch (...) {
    type->source_failed = true;
    report_fatal("Unknown exception while loading " + type->location);
  }
}

string HRCParserImpl::qualify_own_name(const char* name) {
  if (name == nullptr) return string();
  const char* colon = std::strchr(name, ':');
  if (colon == nullptr) {
    if (current_type == nullptr) return string();
    return current_type->name + ":" + name;
  }
  // A definition may name only the type it stands in: "c:Comment" inside type "cpp" is refused.
  if (current_type != nullptr && string(name, colon - name) != current_type->name) {
    report_error(string("type name qualifer in '") + name + "' doesn't match type '" + current_type->name + "'");
    return string();
  }
  return string(name);
}

string HRCParserImpl::qualify_foreign_name(const char* name, int kind, bool report) {
  if (name == nullptr) return string();
  const char* colon = std::strchr(name, ':');
  if (colon != nullptr) {
    const auto found = file_types.find(std::string(name, static_cast<std::size_t>(colon - name)));
    if (found == file_types.end()) {
      if (report) report_error(string("type name qualifer in '") + name + "' doesn't match any type");
      return string();
    }
    file_type_impl* t = found->second.get();
    // Mentioning another type is enough to load it. If its body still has not started afterwards,
    // the name is answered as empty.
    if (!t->body_started) load_file_type(t);
    if (t == current_type || t->body_started) {
      return name_exists(string(name), t, kind, report) ? string(name) : string();
    }
    return string();
  }
  if (current_type != nullptr) {
    // The type's own names are tried first, then its imports in the order written, so an own
    // definition hides an imported one. The imports of imported types are not searched.
    std::vector<file_type_impl*> candidates{current_type};
    for (const string& imported : current_type->imports) {
      const auto found = file_types.find(std::string(imported.view()));
      if (found != file_types.end()) candidates.push_back(found->second.get());
    }
    for (file_type_impl* t : candidates) {
      if (!t->body_started) load_file_type(t);
      const string candidate = t->name + ":" + name;
      // Not finding the name in one candidate is normal, so it goes unreported here; the error
      // below comes only after the last one.
      if (name_exists(candidate, t, kind, false)) return candidate;
    }
  }
  if (report) {
    report_error(string("unqualified name '") + name + "' doesn't belong to any imported type [" + current_location +
                 "]");
  }
  return string();
}

bool HRCParserImpl::name_exists(const string& qualified, file_type_impl* type, int kind, bool report) {
  bool exists = false;
  const char* what = "region '";
  // Kind 0 asks for a region and 2 for an entity; other values ask for a scheme. An entity with an
  // empty value counts as undefined.
  if (kind == 0) {
    exists = region_names.contains(std::string(qualified.view()));
  } else if (kind == 2) {
    const auto found = entities.find(std::string(qualified.view()));
    exists = found != entities.end() && !found->second.is_empty();
    what = "entity '";
  } else {
    exists = schemes.contains(std::string(qualified.view()));
    what = "scheme '";
  }
  if (!exists && report) {
    report_error(what + qualified + "', referenced in type '" + type->name + "', is not defined");
  }
  return exists;
}

const region* HRCParserImpl::find_region(const char* name, bool report) {
  if (name == nullptr) return nullptr;
  const string q = qualify_foreign_name(name, 0, report);
  if (q.is_empty()) return nullptr;
  const auto found = region_names.find(std::string(q.view()));
  if (found == region_names.end()) return nullptr;
  // A region named "default" stands for no region.
  const char* text = q.c_str();
  const char* marker = std::strstr(text, ":default");
  // ":default" is eight characters long, so a zero at index 8 means the name ends there:
  // "c:default" answers null, while "c:defaultText" is an ordinary region.
  if (marker != nullptr && marker[8] == 0) return nullptr;
  return found->second;
}

const region* HRCParserImpl::region_from_attribute(const xml::node* element, const char* name) {
  const string value = attribute(element, name);
  // A missing attribute is no error and answers null silently; a region that is named but unknown
  // is reported.
  if (value.is_empty()) return nullptr;
  return find_region(value.c_str(), true);
}

// Replaces each "%name;" by the value of that entity. With "c:d" defined as "[0-9]", the text
// "%d;+" in type "c" becomes "[0-9]+". Everything before copied has already gone to out, so plain
// text moves over in whole runs.
string HRCParserImpl::use_entities(const string& text) {
  const char* s = text.c_str();
  const strsize length = text.get_length();
  string out;
  strsize copied = 0;
  strsize i = 0;
  while (i < length) {
    if (s[i] != '%') {
      ++i;
      continue;
    }
    // A percent sign after a backslash is the expression's own, and both characters stay in the
    // text.
    if (i > 0 && s[i - 1] == '\\') {
      ++i;
      continue;
    }
    const char* semicolon = std::strchr(s + i + 1, ';');
    // With no semicolon ahead no further reference can be complete, so the rest is copied as it
    // is.
    if (semicolon == nullptr) break;
    const string reference(s + i + 1, semicolon - (s + i + 1));
    const string q = qualify_foreign_name(reference.c_str(), 2, true);
    string value;
    if (!q.is_empty()) {
      const auto found = entities.find(std::string(q.view()));
      if (found != entities.end()) value = found->second;
    }
    // An unknown reference, or one that would push the result over max_entity_length, stays as
    // written. The scan resumes just after the percent sign, so later references are still
    // replaced.
    if (value.is_empty() || out.get_length() + value.get_length() > max_entity_length) {
      ++i;
      continue;
    }
    out.append(s + copied, i - copied);
    out += value;
    // Scanning goes on behind the semicolon, so the inserted value is not searched for references
    // again.
    i = (semicolon - s) + 1;
    copied = i;
  }
  out.append(s + copied, length - copied);
  return out;
}

}  // namespace hilite
