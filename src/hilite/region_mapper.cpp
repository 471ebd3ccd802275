// Reading HRD colour schemes and looking styles up by region.
#include "hilite/region_mapper.h"

#include <cstdlib>

#include "containers/smart_pointer.h"
#include "hilite/exception.h"
#include "hilite/xml_reading.h"
#include "xml/document.h"

namespace hilite {

using namespace xml_reading;

// Loads region styles from an HRD document and answers lookups by name or by region.
// defines_by_name owns the defines, while defines_by_number holds plain pointers to them as a
// cache indexed by region number. Replacing a define therefore has to redirect the cached pointers
// before the old object goes. The two derived mappers supply define_from and copy_of, which decide
// the kind of define stored.
const RegionDefine* RegionMapperImpl::get_region_define(const char* name) {
  if (name == nullptr) return nullptr;
  const auto found = defines_by_name.find(name);
  return found != defines_by_name.end() ? found->second.get() : nullptr;
}

// Looks in the cache, then for a define under the region's own name, then asks the parent in the
// same way. The answer is cached under this region's number, so later calls skip the climb.
const RegionDefine* RegionMapperImpl::get_region_define(const region* r) {
  if (r == nullptr) return nullptr;
  const auto number = static_cast<std::size_t>(r->get_number());
  // A null entry counts as not yet looked up, so a region without any style is searched again on
  // the next call.
  if (number < defines_by_number.size() && defines_by_number[number] != nullptr) return defines_by_number[number];
  // Number 10 on an empty cache gives max(20, 11) = 20 entries; number 0 needs the second term, as
  // doubling would give none.
  if (defines_by_number.size() < number + 1) defines_by_number.resize(std::max(2 * number, number + 1), nullptr);
  const RegionDefine* own = get_region_define(r->get_name().c_str());
  if (own != nullptr) {
    defines_by_number[number] = own;
    return own;
  }
  if (r->get_parent() == nullptr) return nullptr;
  const RegionDefine* inherited = get_region_define(r->get_parent());
  // The recursive call may have resized the vector, so the entry is reached by index again and not
  // through a reference kept from before.
  defines_by_number[number] = inherited;
  return inherited;
}

void RegionMapperImpl::load_region_mappings(const string& text) {
  const syntax_document doc(get_app(), text);
  xml::node* root = doc.root();
  if (root == nullptr || root->name() != "hrd") throw exception(get_app(), "Error loading HRD file");
  for (int i = 0; i < root->get_children_count(); ++i) {
    const xml::node* child = root->children()[i];
    if (!is_element(child) || child->name() != "assign") continue;
    const string name = attribute(child, "name");
    if (name.is_empty()) continue;
    auto define = define_from(child);
    const RegionDefine* old = get_region_define(name.c_str());
    // The map assignment below destroys the old define, so cached pointers to it, including those
    // of regions that inherited it, must move to the new one first.
    for (auto& cached : defines_by_number) {
      if (cached == old && old != nullptr) cached = define.get();
    }
    defines_by_name[std::string(name.view())] = std::move(define);
  }
}

void RegionMapperImpl::set_region_define(const char* name, const RegionDefine* define) {
  if (name == nullptr || define == nullptr) return;
  // Copied before anything is replaced: a define of the wrong kind gives null here and leaves the
  // old mapping in place.
  auto made = copy_of(define);
  if (!made) return;
  const RegionDefine* old = get_region_define(name);
  for (auto& cached : defines_by_number) {
    if (cached == old && old != nullptr) cached = made.get();
  }
  defines_by_name[name] = std::move(made);
}

string TextHRDMapper::save_region_mappings() const {
  const string indent(' ', 23);
  return "<?xml version=\"1.0\"?>\n" + indent + "<!DOCTYPE hrd SYSTEM \"../hrd.dtd\">\n\n" + indent + "<hrd>\n";
}

std::unique_ptr<RegionDefine> TextHRDMapper::define_from(const xml::node* assign) const {
  return std::make_unique<TextRegion>(attribute(assign, "stext").c_str(), attribute(assign, "etext").c_str(),
                                      attribute(assign, "sback").c_str(), attribute(assign, "eback").c_str());
}

std::unique_ptr<RegionDefine> TextHRDMapper::copy_of(const RegionDefine* define) const {
  const auto* t = dynamic_cast<const TextRegion*>(define);
  if (t == nullptr) return nullptr;
  return std::make_unique<TextRegion>(t->start_text.c_str(), t->end_text.c_str(), t->start_back.c_str(),
                                      t->end_back.c_str());
}

std::unique_ptr<RegionDefine> StyledHRDMapper::define_from(const xml::node* assign) const {
  const string fore = attribute(assign, "fore");
  const string back = attribute(assign, "back");
  const string style = attribute(assign, "style");
  // The first character decides: "12" is a colour, while an empty text or "#12" leaves the colour
  // unset with the value 0.
  auto is_number = [](const string& s) { return s.c_str()[0] >= '0' && s.c_str()[0] <= '9'; };
  auto value = [](const string& s) { return static_cast<int32>(std::strtol(s.c_str(), nullptr, 10)); };
  return std::make_unique<StyledRegion>(is_number(fore), is_number(back), is_number(fore) ? value(fore) : 0,
                                        is_number(back) ? value(back) : 0, value(style));
}

std::unique_ptr<RegionDefine> StyledHRDMapper::copy_of(const RegionDefine* define) const {
  const auto* s = dynamic_cast<const StyledRegion*>(define);
  if (s == nullptr) return nullptr;
  return std::make_unique<StyledRegion>(*s);
}

}  // namespace hilite
