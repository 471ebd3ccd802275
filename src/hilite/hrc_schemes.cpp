// Building schemes and their nodes from "scheme" elements, keyword lists, and the link pass.
#include <algorithm>
#include <cstring>
#include <string>

#include "hilite/hrc_parser.h"
#include "hilite/text_parser.h"
#include "xml/node.h"
#include "hilite/xml_reading.h"
#include "text/parse/c_string.h"
#include "text/parse/msvc_runtime.h"
#include "text/str.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace hilite {

using namespace xml_reading;

namespace {

// The match text of an element: its "match" attribute, else its own text.
string match_text(const xml::node* element) {
  string m = attribute(element, "match");
  // An element that has child nodes and no "match" gives an empty text; add_scheme_nodes takes
  // that as a missing pattern and reports it.
  if (m.is_empty() && element->get_children_count() == 0) m = element->value();
  return m;
}

// The bytes of the first UTF-8 character.
std::string first_character(const char* text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  // The length comes from the lead byte alone: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A stray
  // continuation byte such as 0x85 counts as one byte.
  std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // Stopping at the terminator keeps a character cut off at the end of the text from being read
  // past it; only the bytes present are returned.
  std::size_t have = 0;
  while (have < n && text[have] != 0) ++have;
  return std::string(text, have);
}

}  // namespace

namespace {

// The folded code of the character at p (before end) and its length in bytes; a byte that is
// not part of a well-formed character stands for itself, above every code point.
uint32 folded_at(const char* p, const char* end, int32* length) {
  const auto lead = static_cast<unsigned char>(*p);
  if (lead < 0x80) {
    *length = 1;
    return lead >= 'A' && lead <= 'Z' ? lead + ('a' - 'A') : lead;
  }
  const str::utf8_decoded d = str::utf8_decode(p, end);
  if (!d.valid || d.length <= 0) {
    *length = 1;
    // Byte 0xFF becomes 0x1100FF, beyond the last code point 0x10FFFF, so a malformed byte can
    // equal only the same malformed byte. The length of 1 lets the caller step over it and go on.
    return 0x110000u + lead;
  }
  *length = d.length;
  return str::ch::to_lower_code(d.code_point);
}

}  // namespace

// Walks both texts character by character until they differ or one runs out. Only the sign of the
// result has meaning. Zero says no more than that the shared part agrees: "For" against "FORM"
// gives 0 with both used counts at 3, so callers must compare those counts with the lengths to
// tell equality from a prefix.
int compare_folded(const char* a, int32 a_length, const char* b, int32 b_length, int32* a_used, int32* b_used) {
  int32 i = 0;
  int32 j = 0;
  int result = 0;
  while (i < a_length && j < b_length) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    if ((x | y) < 0x80) {
      // Both one byte: the common case of every list the project ships.
      const int d = str::char_lower(static_cast<char>(x)) - str::char_lower(static_cast<char>(y));
      if (d != 0) {
        result = d;
        break;
      }
      ++i;
      ++j;
      continue;
    }
    // At least one side is not ASCII. Each side advances by its own length, because characters
    // that fold alike may differ in size: the Kelvin sign takes three bytes and matches the
    // one-byte "k". That is why the two used counts are kept apart.
    int32 m = 0;
    int32 n = 0;
    const uint32 cx = folded_at(a + i, a + a_length, &m);
    const uint32 cy = folded_at(b + j, b + b_length, &n);
    if (cx != cy) {
      result = cx < cy ? -1 : 1;
      break;
    }
    i += m;
    j += n;
  }
  // After a difference the counts stop just before the differing characters, so they always give
  // the length of the matching part in each text.
  if (a_used != nullptr) *a_used = i;
  if (b_used != nullptr) *b_used = j;
  return result;
}

namespace {

// The order of two keywords of a list that ignores case: by their folded texts, a prefix first.
int folded_order(const string& a, const string& b) {
  const auto la = static_cast<int32>(a.get_length());
  const auto lb = static_cast<int32>(b.get_length());
  int32 ua = 0;
  int32 ub = 0;
  const int c = compare_folded(a.c_str(), la, b.c_str(), lb, &ua, &ub);
  if (c != 0) return c;
  // The shared part agrees, so at least one text is used up. For "for" and "form" this is 0 - 1 =
  // -1, which puts the prefix first; two texts used up together give 0.
  return (ua < la ? 1 : 0) - (ub < lb ? 1 : 0);
}

// Whether the first characters of two keywords are the same, their case ignored when fold.
bool same_first(const string& a, const string& b, bool fold) {
  // With case respected only the first byte is compared. Different characters sharing a lead byte
  // then count as the same, which merely makes link_shorter look a little further back.
  if (!fold) return a.c_str()[0] == b.c_str()[0];
  int32 m = 0;
  int32 n = 0;
  return folded_at(a.c_str(), a.c_str() + a.get_length(), &m) == folded_at(b.c_str(), b.c_str() + b.get_length(), &n);
}

// Whether the shorter keyword p is a prefix of k (case ignored when fold).
bool proper_prefix(const string& p, const string& k, bool fold) {
  const auto lp = static_cast<int32>(p.get_length());
  const auto lk = static_cast<int32>(k.get_length());
  // The length test comes first, so memcmp stays within k. Equal keywords are not proper prefixes,
  // so duplicates are not linked to each other.
  if (!fold) return lp < lk && std::memcmp(p.c_str(), k.c_str(), static_cast<std::size_t>(lp)) == 0;
  int32 up = 0;
  int32 uk = 0;
  // All of p must be used up and something of k must be left. The used counts are tested rather
  // than the lengths against each other, since folded matches can differ in byte length.
  return compare_folded(p.c_str(), lp, k.c_str(), lk, &up, &uk) == 0 && up == lp && uk < lk;
}

}  // namespace

void KeywordList::sort() {
  if (keywords.size() < 2) return;
  // The comparison here has to agree with the one link_shorter uses, because that method relies on
  // a prefix standing before the longer words that begin with it.
  if (match_case) {
    std::sort(keywords.begin(), keywords.end(),
              [](const KeywordInfo& a, const KeywordInfo& b) { return std::strcmp(a.keyword.c_str(), b.keyword.c_str()) < 0; });
  } else {
    // By the folded texts: the order the keyword search compares in. For ASCII keywords that is
    // 'A'-'Z' folded and bytes compared unsigned.
    std::sort(keywords.begin(), keywords.end(),
              [](const KeywordInfo& a, const KeywordInfo& b) { return folded_order(a.keyword, b.keyword) < 0; });
  }
}

// Gives each keyword the index of the longest other keyword that is a proper prefix of it, found
// by walking back to the nearest one. In "in", "inline", "int" the last skips "inline" and links
// to index 0; in "a", "as", "assert" the links form the chain 2, 1, 0. The list must be sorted and
// count set beforehand, and reordering it afterwards would make the indexes wrong.
void KeywordList::link_shorter() {
  const bool fold = !match_case;
  for (int32 i = count - 1; i >= 1; --i) {
    const string& ki = keywords[static_cast<std::size_t>(i)].keyword;
    for (int32 j = i - 1; j >= 0; --j) {
      const string& kj = keywords[static_cast<std::size_t>(j)].keyword;
      // In sorted order, once the first character differs no earlier keyword can be a prefix, so
      // the search ends here.
      if (!same_first(kj, ki, fold)) break;
      if (proper_prefix(kj, ki, fold)) {
        keywords[static_cast<std::size_t>(i)].shorter = j;
        break;
      }
    }
  }
}

// Works the filter out afresh from the node's current contents. When start_filtered ends up true,
// start_bytes holds the bytes a match can begin with; when false, the node has to be tried
// everywhere. Inherit nodes stay unfiltered here, as their bytes depend on another scheme, which
// scheme_filter_maker follows.
void SchemeNode::prepare_start_filter() {
  start_filtered = false;
  start_bytes = regexp_byte_set();
  if (kind == node_regexp || kind == node_block) {
    start_filtered = start && start->get_start_bytes(start_bytes);
  } else if (kind == node_keywords && keyword_list && keyword_list->first_char && keyword_list->min_keyword_length > 0) {
    // The list's first characters; any byte of another script may lead one of them.
    for (int b = 1; b < 0x80; ++b) {
      // The class is asked about one ASCII character at a time. For "if" and "else" with case
      // ignored this sets i, I, e and E.
      const char one[2] = {static_cast<char>(b), 0};
      if (keyword_list->first_char->contains(one)) start_bytes.set(static_cast<unsigned char>(b));
    }
    // Taking in every byte above ASCII may cost a fruitless try but cannot hide a match.
    start_bytes.set_range(0x80, 0xFF);
    start_filtered = true;
  }
}

void HRCParserImpl::add_scheme(xml::node* element) {
  const string name = attribute(element, "name");
  const string q = qualify_own_name(name.c_str());
  if (q.is_empty()) {
    report_error("bad scheme name in type '" + (current_type != nullptr ? current_type->name : string()) + "'");
    return;
  }
  // The first scheme of a name is kept; a later one is reported and its nodes are not read.
  if (schemes.contains(std::string(q.view()))) {
    report_error("duplicate scheme name '" + q + "'");
    return;
  }
  auto made = std::make_unique<scheme_impl>(q, current_type);
  scheme_impl* target = made.get();
  // The scheme is registered before its conditions are tested, so a scheme switched off by a
  // parameter can still be found by name and simply has no nodes. The raw pointer stays good
  // because the map takes over the same heap object.
  schemes[std::string(q.view())] = std::move(made);
  // An absent attribute sets no condition. With both given, both must let the scheme through: the
  // "if" parameter must be exactly "true" and the "unless" parameter must not be.
  const string if_parameter = attribute(element, "if");
  const string unless_parameter = attribute(element, "unless");
  if (!if_parameter.is_empty() && current_type->get_parameter_value(if_parameter.c_str()) != "true") return;
  // "unless" is the opposite of "if": the scheme stays empty when the parameter is true.
  if (!unless_parameter.is_empty() && current_type->get_parameter_value(unless_parameter.c_str()) == "true") return;
  add_scheme_nodes(target, element);
}

// Appends nodes in document order. A node is handed to the scheme only at the end of the loop
// body, so each "continue" on the way discards the half-built node and leaves the ones before it
// in place.
void HRCParserImpl::add_scheme_nodes(scheme_impl* target, xml::node* parent) {
  const string& S = target->name;
  for (int i = 0; i < parent->get_children_count(); ++i) {
    xml::node* child = parent->children()[i];
    if (!is_element(child)) continue;
    const string& kind = child->name();
    if (kind != "inherit" && kind != "regexp" && kind != "block" && kind != "keywords") continue;
    // The count runs over all schemes of this parser, not just this one. Reaching the limit ends
    // the reading of this scheme, which keeps the nodes it already has.
    if (node_count >= max_nodes) {
      report_error("too many scheme nodes in scheme '" + S + "'");
      return;
    }
    auto node = std::make_unique<SchemeNode>();
    if (kind == "inherit") {
      const string n = attribute(child, "scheme");
      if (n.is_empty()) {
        report_error("is_empty scheme name in inheritance operator in scheme '" + S + "'");
        continue;
      }
      node->kind = node_inherit;
      // Resolved quietly at this stage. If the name qualifies but find_scheme gives null, the
      // stored qualified name lets update_links try again later.
      const string q = qualify_foreign_name(n.c_str(), 1, false);
      if (q.is_empty()) continue;
      node->scheme = find_scheme(q);
      node->scheme_name = q;
      for (int j = 0; j < child->get_children_count(); ++j) {
        xml::node* v = child->children()[j];
        if (!is_element(v) || v->name() != "virtual") continue;
        VirtualEntry entry;
        entry.virt_scheme_name = attribute(v, "scheme");
        entry.subst_scheme_name = attribute(v, "subst-scheme");
        // A bad entry drops only itself; the inherit node and its other entries remain. The names
        // are kept as written until update_links resolves them.
        if (entry.virt_scheme_name.is_empty() || entry.subst_scheme_name.is_empty()) {
          report_error("bad virtualize attributes in scheme '" + S + "'");
          continue;
        }
        node->virtual_entries.push_back(entry);
      }
    } else if (kind == "regexp") {
      string m = match_text(child);
      if (m.is_empty()) {
        report_error("no 'match' in regexp in scheme " + S);
        continue;
      }
      m = use_entities(m);
      node->low_priority = attribute(child, "priority") == "low";
      node->kind = node_regexp;
      node->start = std::make_unique<cregexp>(m);
      if (!node->start->is_ok()) report_error("fault compiling regexp '" + m + "' in scheme '" + S + "'");
      node->start->set_position_moves(false);
      read_regions(child, node.get(), true);
      // The plain "region" attribute takes the place of "region0" when both are given.
      if (node->region != nullptr) node->regions[0] = node->region;
    } else if (kind == "block") {
      string s = attribute(child, "start");
      string e = attribute(child, "end");
      const xml::node* start_element = nullptr;
      const xml::node* end_element = nullptr;
      // Attributes take precedence, and child elements are consulted only for a part that is still
      // empty. The element that supplied a pattern is remembered so that its region attributes can
      // be read below.
      for (int j = 0; j < child->get_children_count() && (s.is_empty() || e.is_empty()); ++j) {
        const xml::node* part = child->children()[j];
        if (!is_element(part)) continue;
        if (part->name() == "start" && s.is_empty()) {
          s = match_text(part);
          start_element = part;
        } else if (part->name() == "end" && e.is_empty()) {
          e = match_text(part);
          end_element = part;
        }
      }
      s = use_entities(s);
      if (s.is_empty()) {
        report_error("'start' block attribute not found in scheme '" + S + "'");
        continue;
      }
      e = use_entities(e);
      if (e.is_empty()) {
        report_error("'end' block attribute not found in scheme '" + S + "'");
        continue;
      }
      const string inner = attribute(child, "scheme");
      if (inner.is_empty()) {
        report_error("block with bad scheme attribute in scheme '" + S + "'");
        continue;
      }
      // Kept as written, unlike the name in an inherit node; update_links qualifies and resolves
      // it once the type's body is complete.
      node->scheme_name = inner;
      node->low_priority = attribute(child, "priority") == "low";
      node->low_content_priority = attribute(child, "content-priority") == "low";
      node->inner_region = attribute(child, "inner-region") == "yes";
      node->kind = node_block;
      node->start = std::make_unique<cregexp>(s);
      if (!node->start->is_ok()) report_error("fault compiling regexp '" + s + "' in scheme '" + S + "'");
      node->start->set_position_moves(false);
      node->end = std::make_unique<cregexp>(e);
      if (!node->end->is_ok()) report_error("fault compiling regexp '" + e + "' in scheme '" + S + "'");
      node->end->set_position_moves(true);
      // The block's own attributes are read first. A "start" or "end" child that supplied its
      // pattern then replaces all sixteen entries of its side, while the overall region is taken
      // from a child only if the block gave none.
      read_block_regions(child, node.get());
      if (start_element != nullptr) read_regions(start_element, node.get(), true);
      if (end_element != nullptr) read_regions(end_element, node.get(), false);
    } else {
      const bool case_sensitive = !str::iequals(attribute(child, "ignorecase").c_str(), "true");
      // The default is the reverse of that for regexps and blocks: keywords are low priority
      // unless the attribute says "normal".
      node->low_priority = attribute(child, "priority") != "normal";
      const region* r = region_from_attribute(child, "region");
      // Without a region for the whole list the node is dropped, even if single words name regions
      // of their own.
      if (r == nullptr) continue;
      const string w = attribute(child, "worddiv");
      if (!w.is_empty()) {
        const string expanded = use_entities(w);
        node->word_div.reset(char_class::parse(expanded, 0, nullptr));
        // A faulty class is only a warning: the node is kept with no word_div.
        if (!node->word_div) report_warning("fault compiling worddiv regexp '" + w + "' in scheme '" + S + "'");
      }
      auto list = std::make_unique<KeywordList>();
      list->match_case = case_sensitive;
      list->first_char = std::make_unique<char_class>();
      node->kind = node_keywords;
      bool first = true;
      for (int j = 0; j < child->get_children_count(); ++j) {
        const xml::node* word = child->children()[j];
        if (!is_element(word) || (word->name() != "uint16_t" && word->name() != "symb")) continue;
        const string wname = attribute(word, "name");
        if (wname.is_empty()) continue;
        KeywordInfo info;
        info.keyword = wname;
        info.is_symbol = word->name() == "symb";
        // A word's own attribute replaces the list's region; the list's region is used only when
        // the word has no such attribute, not when its name fails to resolve.
        info.region = attribute(word, "region").is_empty() ? r : region_from_attribute(word, "region");
        const std::string lead = first_character(wname.c_str());
        list->first_char->add_char(lead.c_str());
        if (!case_sensitive) {
          // Its case forms, and those of its lower-case form: every one-byte character that
          // compares equal to it is then in the class ("K" for the Kelvin sign).
          const string lower = str::ch::to_lower_case(lead.c_str());
          for (const string& form : {lower, str::ch::to_upper_case(lead.c_str()), str::ch::to_title_case(lead.c_str()),
                                     str::ch::to_upper_case(lower.c_str()), str::ch::to_title_case(lower.c_str())}) {
            list->first_char->add_char(form.c_str());
          }
        }
        const auto length = static_cast<int32>(wname.get_length());
        const int32 characters = str::utf8_count(wname.c_str());
        // The minimum is kept both in bytes and in characters, since they differ outside ASCII:
        // "é" is two bytes but one character. The first flag makes the first accepted word set
        // both, whatever they held before.
        if (first || length < list->min_keyword_length) list->min_keyword_length = length;
        if (first || characters < list->min_characters) list->min_characters = characters;
        first = false;
        list->keywords.push_back(info);
      }
      // The order matters: link_shorter loops up to count, relies on sorted neighbours and stores
      // indexes that a later sort would upset.
      list->count = static_cast<int32>(list->keywords.size());
      list->sort();
      list->link_shorter();
      node->keyword_list = std::move(list);
    }
    ++node_count;
    target->nodes.push_back(std::move(node));
  }
}

// Reads "region00" to "region0F" for the start and "region10" to "region1F" for the end. The first
// digit picks the side and the second is an upper-case hexadecimal index, so index 10 is
// "region0A" and "region1A".
void HRCParserImpl::read_block_regions(const xml::node* element, SchemeNode* node) {
  static const char digits[] = "0123456789ABCDEF";
  node->region = region_from_attribute(element, "region");
  for (int i = 0; i < 16; ++i) {
    const char start_name[] = {'r', 'e', 'g', 'i', 'o', 'n', '0', digits[i], 0};
    const char end_name[] = {'r', 'e', 'g', 'i', 'o', 'n', '1', digits[i], 0};
    node->regions[i] = region_from_attribute(element, start_name);
    node->end_regions[i] = region_from_attribute(element, end_name);
  }
}

// Here the index is a single lower-case digit, so index 10 is "regiona", and the start flag picks
// the array it goes to. A region already set on the node is not replaced.
void HRCParserImpl::read_regions(const xml::node* element, SchemeNode* node, bool start) {
  static const char digits[] = "0123456789abcdef";
  if (node->region == nullptr) node->region = region_from_attribute(element, "region");
  for (int i = 0; i < 16; ++i) {
    const char name[] = {'r', 'e', 'g', 'i', 'o', 'n', digits[i], 0};
    (start ? node->regions : node->end_regions)[i] = region_from_attribute(element, name);
  }
}

// Tries a name once. The message passed in ends with an open quote that is closed here.
bool HRCParserImpl::resolve_scheme(string& name, scheme_impl*& target, const char* message, const string& scheme_name) {
  const string q = qualify_foreign_name(name.c_str(), 1, true);
  if (!q.is_empty()) {
    target = find_scheme(q);
  } else {
    report_error(string(message) + name + "' in scheme '" + scheme_name + "'");
  }
  // Cleared on success and failure alike, and only after the message has used it. update_links
  // skips empty names, so its repeated passes neither resolve nor report the same name twice.
  name.clear();
  return target != nullptr;
}

// Turns the stored scheme names into pointers, going round again as long as resolving them changes
// the set of schemes.
void HRCParserImpl::update_links() {
  while (structure_changed) {
    // Reset before the walk, so that a type loaded during it can set the flag again and bring
    // about another pass.
    structure_changed = false;
    // Resolving a name may load another type and add schemes: walk over a snapshot.
    std::vector<scheme_impl*> snapshot;
    snapshot.reserve(schemes.size());
    for (auto& entry : schemes) snapshot.push_back(entry.second.get());
    for (scheme_impl* s : snapshot) {
      // Schemes of a type still being read keep their names untouched, so a later call can resolve
      // them.
      if (s->file_type == nullptr || !s->file_type->body_complete) continue;
      file_type_impl* const saved = current_type;
      // Names are resolved with the scheme's own type as the current one, and the former type is
      // put back afterwards.
      current_type = s->file_type;
      for (auto& node : s->nodes) {
        if ((node->kind == node_block || node->kind == node_inherit) && !node->scheme_name.is_empty() &&
            node->scheme == nullptr) {
          resolve_scheme(node->scheme_name, node->scheme, "cannot resolve scheme name '", s->name);
        }
        if (node->kind == node_inherit) {
          for (VirtualEntry& entry : node->virtual_entries) {
            if (entry.virt_scheme == nullptr && !entry.virt_scheme_name.is_empty()) {
              resolve_scheme(entry.virt_scheme_name, entry.virt_scheme, "cannot virtualize scheme '", s->name);
            }
            if (entry.subst_scheme == nullptr && !entry.subst_scheme_name.is_empty()) {
              resolve_scheme(entry.subst_scheme_name, entry.subst_scheme, "cannot virtualize using subst-scheme scheme '",
                             s->name);
            }
          }
        }
      }
      current_type = saved;
      // The snapshot lacks the schemes just added, so the walk starts over with a new one. Links
      // already made are kept and not redone.
      if (structure_changed) break;
    }
  }
  // Runs after the links are settled, because the filters follow the scheme pointers of inherit
  // nodes and of their virtual entries.
  prepare_scheme_filters();
}

namespace {

// Works out the bytes at which some node of a scheme can begin. An inherited scheme counts with
// its own nodes, unless some inherit may put another in its place, or the inherits run in a
// circle or deeper than the walk follows them: then the scheme's bytes cannot be told.
class scheme_filter_maker {
public:
  // Gathers every scheme that an inherit anywhere names as replaceable. Unresolved entries add
  // null, which does no harm since bytes_of passes over inherits without a scheme.
  explicit scheme_filter_maker(const std::map<std::string, std::unique_ptr<scheme_impl>>& schemes) {
    for (const auto& entry : schemes) {
      for (const auto& node : entry.second->nodes) {
        for (const VirtualEntry& v : node->virtual_entries) replaceable.push_back(v.virt_scheme);
      }
    }
  }

  // Adds to out the bytes for s and the schemes it inherits, and returns whether they are
  // complete. After false, out may hold only part of them and must not be used. A scheme without
  // nodes returns true and adds nothing.
  bool bytes_of(const scheme_impl* s, regexp_byte_set& out, int depth) {
    if (depth >= text_parser_impl::max_inherit_depth) return false;
    // The walking list holds the schemes on the current path only, so a circle is caught while a
    // scheme inherited twice side by side is still followed both times.
    if (std::find(walking.begin(), walking.end(), s) != walking.end()) return false;
    walking.push_back(s);
    bool known = true;
    for (const auto& owned : s->nodes) {
      const SchemeNode* node = owned.get();
      if (node->kind == node_inherit) {
        if (node->scheme == nullptr) continue;
        // One possible replacement anywhere is enough to give up, since the substitute could begin
        // at bytes not counted here.
        known = std::find(replaceable.begin(), replaceable.end(), node->scheme) == replaceable.end() &&
                bytes_of(node->scheme, out, depth + 1);
      } else if (node->kind == node_regexp || node->kind == node_block) {
        if (!node->start) continue;
        // One node without a filter makes the whole scheme unknown, because it might begin at any
        // byte.
        known = node->start_filtered;
        out.add(node->start_bytes);
      } else if (node->kind == node_keywords) {
        if (!node->keyword_list || node->keyword_list->count == 0) continue;
        known = node->start_filtered;
        out.add(node->start_bytes);
      }
      if (!known) break;
    }
    // Failures leave the loop by break rather than return, so the path is always shortened again
    // before the caller goes on.
    walking.pop_back();
    return known;
  }

private:
  std::vector<const scheme_impl*> replaceable;
  std::vector<const scheme_impl*> walking;
};

}  // namespace

// Sets the node filters first and the scheme filters second, since bytes_of reads the results of
// the nodes, including those of inherited schemes.
void HRCParserImpl::prepare_scheme_filters() {
  for (auto& entry : schemes) {
    for (auto& node : entry.second->nodes) {
      if (start_filters) {
        node->prepare_start_filter();
      } else {
        node->start_filtered = false;
      }
    }
  }
  scheme_filter_maker maker(schemes);
  for (auto& entry : schemes) {
    scheme_impl* s = entry.second.get();
    regexp_byte_set bytes;
    s->start_filtered = start_filters && maker.bytes_of(s, bytes, 0);
    // A set left incomplete by a failed walk is thrown away and replaced by an empty one.
    s->start_bytes = s->start_filtered ? bytes : regexp_byte_set();
  }
}

// Recomputes at once, so that schemes already loaded follow the new setting.
void HRCParserImpl::set_start_filters(bool on) {
  start_filters = on;
  prepare_scheme_filters();
}

}  // namespace hilite
