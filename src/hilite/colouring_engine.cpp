// Reading the catalogue and filling the HRC parser from it.
#include "hilite/colouring_engine.h"

#include <cstring>

#include "containers/smart_pointer.h"
#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "filesystem/listing.h"
#include "hilite/builtin_archive.h"
#include "hilite/exception.h"
#include "hilite/make_department.h"
#include "hilite/xml_reading.h"
#include "quelm/application.h"
#include "streams/file_helpers.h"
#include "text/string_convert.h"
#include "xml/document.h"
#include "xml/parse_options.h"
#include "xml/node.h"

namespace hilite {

using namespace xml_reading;

// Reads the catalogue into lists of syntax sources and colour-scheme files, and turns those lists
// into a parser or a mapper on request. The constructor settles catalog_path first, since
// load_catalog reads that file and resolve takes its folder as the base of relative links. Links
// stay as written in hrc_locations and hrd_locations until get_hrc_parser or fill_mapper resolves
// them. An unreadable catalogue ends construction with ParserFactoryException, whereas a broken
// source or scheme file is passed over and the rest still load.
colouring_engine::colouring_engine(quelm::application* app, const char* catalog) : ::object(app), Parser(app) {
  department = make_department(app).get();
  catalog_path = catalog != nullptr && *catalog != 0 ? string(catalog) : default_catalog_path();
  load_catalog();
}

colouring_engine::~colouring_engine() = default;

// The field is held as a plain ::object, so the department type is recovered at run time; the
// answer is null when no department was made.
quelm::department* colouring_engine::get_department() const { return dynamic_cast<quelm::department*>(department.get()); }

string colouring_engine::default_catalog_path() {
  string named;
  // A variable that is set but empty counts as unset, and the search goes on to the application's
  // matter.
  if (::str::get_environment_variable(named, catalog_variable) && named.has_char()) return named;
  quelm::application* app = get_app();
  if (app != nullptr && app->m_psystem != nullptr && app->m_psystem->m_pdir_system.is_set()) {
    const ::file::path found = app->m_psystem->m_pdir_system->matter_locate_file(string(catalog_matter), app);
    if (found.has_char()) return found.str();
  }
  return builtin_catalog_path();
}

string colouring_engine::builtin_catalog_path() {
  const builtin_archive_view archive = builtin_archive();
  // The digest in the file name gives an archive with other contents a file of its own, so two
  // builds of the framework do not overwrite each other's copy.
  const string copy =
      (::dir::zelq_roaming() / "cache" / "hilite" / (string("hilite-") + archive.digest + ".zip")).str();
  const string present = quelm::file_exists(copy.c_str()) ? ::file::file_as_string(copy) : string();
  // The sizes are compared first, so memcmp runs only when both buffers hold archive.size bytes. A
  // missing, cut short or altered copy fails the test and is written again.
  const bool same = static_cast<std::size_t>(present.get_length()) == archive.size &&
                    std::memcmp(present.c_str(), archive.data, archive.size) == 0;
  if (!same && !::file::write_file_contents(copy, archive.data, static_cast<int64>(archive.size))) return string();
  // The colon parts the archive from the entry within it. resolve cuts the path after that colon,
  // so a link "hrc/a.hrc" becomes "....zip:hrc/a.hrc" and stays inside the archive.
  return copy + ":catalog.xml";
}

void colouring_engine::load_catalog() {
  // The parser holds a plain pointer to the error handler, so it has to go before the handler
  // does. The next get_hrc_parser call then builds a new one.
  hrc_parser.reset();
  error_handler.reset();
  // Backslashes are the expressions' own: the reader must keep them as written.
  xml::parse_options options;
  xml::entity_array entities;
  prepare_options(options, entities);
  smart_pointer<xml::document> doc(adopt_new(new xml::document(get_app(), &options)));
  bool loaded = false;
  try {
    HRCParserImpl reader(get_app());
    const string text = reader.read_location(catalog_path);
    // Empty text is not an exception here: loaded stays false, and the root test below reports it
    // as a bad structure.
    loaded = !text.is_empty() && doc->load(text);
  } catch (const hilite::exception& e) {
    throw ParserFactoryException(get_app(), e.get_message().c_str());
  } catch (const ::exception::base& e) {
    throw ParserFactoryException(get_app(), e.get_message().c_str());
  }
  xml::node* root = loaded ? doc->get_root() : nullptr;
  if (root == nullptr || root->name() != "catalog") throw ParserFactoryException(get_app(), "bad catalog structure");
  for (int i = 0; i < root->get_children_count(); ++i) {
    xml::node* child = root->children()[i];
    if (!is_element(child)) continue;
    if (child->name() == "hrc-sets") {
      // The location holds the name of the trace file, not the trace itself.
      const string log_location = attribute(child, "log-location");
      if (!log_location.is_empty()) {
        try {
          string log_name = HRCParserImpl(get_app()).read_location(resolve(log_location));
          log_name.trim();
          if (!log_name.is_empty()) hilite_set_log_file(log_name.c_str());
        } catch (const ::exception::base&) {
          // No name, no trace: colouring goes on without it.
        }
      }
      // One handler serves all "hrc-sets" blocks. A catalogue without such a block leaves it null,
      // and get_hrc_parser passes that null on.
      if (!error_handler) error_handler = std::make_unique<DefaultErrorHandler>();
      for (int j = 0; j < child->get_children_count(); ++j) {
        xml::node* location = child->children()[j];
        if (is_element(location) && location->name() == "location") hrc_locations.push_back(attribute(location, "link"));
      }
    } else if (child->name() == "hrd-sets") {
      for (int j = 0; j < child->get_children_count(); ++j) {
        xml::node* hrd = child->children()[j];
        if (!is_element(hrd) || hrd->name() != "hrd") continue;
        const string hrd_class = attribute(hrd, "class");
        const string name = attribute(hrd, "name");
        if (hrd_class.is_empty() || name.is_empty()) continue;
        const string description = attribute(hrd, "description");
        hrd_descriptions[std::string((hrd_class + "-" + name).view())] = description.is_empty() ? name : description;
        // Indexing creates the entry even when the scheme lists no location, so it can still be
        // found and gives an empty mapper. A second "hrd" with the same class and name appends its
        // links to the same list.
        auto& links = hrd_locations[std::string(hrd_class.view())][std::string(name.view())];
        for (int k = 0; k < hrd->get_children_count(); ++k) {
          xml::node* location = hrd->children()[k];
          if (is_element(location) && location->name() == "location") links.push_back(attribute(location, "link"));
        }
      }
    }
  }
}

string colouring_engine::resolve(const string& link) const {
  const char* text = link.c_str();
  bool absolute = text[0] == '/' || text[0] == '\\';
  // A colon among the first ten characters marks a drive, a scheme or a short archive name:
  // "C:/x", "file:/x" and "a.zip:b" are returned unchanged. In "hrc/archive.zip:b" the colon
  // stands at index 15, so that link is taken as relative.
  for (int i = 0; i < 10 && text[i] != 0 && !absolute; ++i) absolute = text[i] == ':';
  if (absolute) return link;
  const char* path = catalog_path.c_str();
  // The loop stops just after the last slash, backslash or colon. With none of them folder reaches
  // 0 and the link stands alone.
  strsize folder = catalog_path.get_length();
  while (folder > 0 && path[folder - 1] != '/' && path[folder - 1] != '\\' && path[folder - 1] != ':') --folder;
  while (*text == '/' || *text == '\\') ++text;
  string out = string(path, folder) + text;
  for (const char* prefix : {"file://", "file:/", "file:"}) {
    const auto n = static_cast<strsize>(std::char_traits<char>::length(prefix));
    if (out.get_length() >= n && std::char_traits<char>::compare(out.c_str(), prefix, static_cast<std::size_t>(n)) == 0) {
      out = string(out.c_str() + n);
    }
  }
  return out;
}

HRCParser* colouring_engine::get_hrc_parser() {
  if (hrc_parser) return hrc_parser.get();
  // The field is set before any source is read because load_location works through it. The handler
  // follows at once, so problems in the first source already reach it.
  hrc_parser = std::make_unique<HRCParserImpl>(get_app());
  hrc_parser->set_error_handler(error_handler.get());
  hilite_log_trace("ParserFactory", "catalogue %s", catalog_path.c_str());
  for (const string& entry : hrc_locations) load_location(resolve(entry));
  return hrc_parser.get();
}

void colouring_engine::load_location(const string& location) {
  // The file name goes along with the text because the parser resolves the locations of prototypes
  // against the folder of the source that declares them.
  const auto load = [this](const string& file) {
    try {
      const string text = hrc_parser->read_location(file);
      hrc_parser->load_source(file.c_str(), text.c_str());
      hilite_log_trace("ParserFactory", "loaded %s", file.c_str());
    } catch (const ::exception::base& e) {
      // One bad file ends only itself.
      hilite_log_warn("ParserFactory", "skipped %s: %s", file.c_str(), e.get_message().c_str());
    }
  };
  // The framework's listing: a folder of the disk or one inside a ZIP archive.
  ::file::dir::system dirs(get_app());
  const ::file::path place(location);
  if (dirs.is(place, get_app())) {
    ::file::listing listing;
    listing.set_request(place, true, true, false);
    dirs.ls(get_app(), listing);
    for (int i = 0; i < listing.get_size(); ++i) {
      const string file = listing[i].str();
      load(file);
    }
    return;
  }
  load(location);
}

string colouring_engine::get_hrd_description(const char* hrd_class, const char* name) const {
  if (hrd_class == nullptr || name == nullptr) return string();
  // The key must be joined just as load_catalog does it, class, hyphen, name, as in "rgb-default".
  const auto found = hrd_descriptions.find(std::string(hrd_class) + "-" + name);
  return found != hrd_descriptions.end() ? found->second : string();
}

// The result points into the engine's own map, so the caller must not keep it beyond the engine.
const std::vector<string>* colouring_engine::get_hrd_locations(const char* hrd_class, const char* name) const {
  if (hrd_class == nullptr || name == nullptr) return nullptr;
  const auto by_class = hrd_locations.find(hrd_class);
  if (by_class == hrd_locations.end()) return nullptr;
  const auto by_name = by_class->second.find(name);
  return by_name != by_class->second.end() ? &by_name->second : nullptr;
}

void colouring_engine::fill_mapper(RegionMapperImpl* mapper, const std::vector<string>& links) {
  HRCParserImpl reader(get_app());
  for (const string& link : links) {
    // resolve would turn an empty link into the catalogue's folder, which is no file to read.
    if (link.is_empty()) continue;
    try {
      // Text and colour schemes alike name their files relative to the catalogue.
      const string text = reader.read_location(resolve(link));
      if (!text.is_empty()) mapper->load_region_mappings(text);
    } catch (const ::exception::base&) {
      // A broken file of a set leaves the others to colour.
    }
  }
}

RegionMapperImpl* colouring_engine::create_text_mapper(const char* name) {
  const auto by_class = hrd_locations.find("text");
  if (by_class == hrd_locations.end()) throw ParserFactoryException(get_app(), "can't find hrdClass 'text'");
  // Only a null or empty name becomes "default"; a name that was given but is unknown throws
  // below.
  const std::string chosen = name != nullptr && *name != 0 ? name : "default";
  const auto by_name = by_class->second.find(chosen);
  if (by_name == by_class->second.end()) {
    throw ParserFactoryException(get_app(), (string("can't find hrdName '") + (name != nullptr ? name : "") + "'").c_str());
  }
  // The unique_ptr frees the mapper if filling it throws; release hands it to the caller only once
  // it is filled.
  auto mapper = std::make_unique<TextHRDMapper>(get_app());
  fill_mapper(mapper.get(), by_name->second);
  return mapper.release();
}

RegionMapperImpl* colouring_engine::create_styled_mapper(const char* hrd_class, const char* name) {
  const std::string wanted_class = hrd_class != nullptr && *hrd_class != 0 ? hrd_class : "rgb";
  const auto by_class = hrd_locations.find(wanted_class);
  if (by_class == hrd_locations.end()) {
    throw ParserFactoryException(get_app(),
                                 (string("can't find hrdClass '") + (hrd_class != nullptr ? hrd_class : "") + "'").c_str());
  }
  std::string chosen;
  if (name != nullptr && *name != 0) {
    chosen = name;
  } else {
    string from_environment;
    chosen = ::str::get_environment_variable(from_environment, "HILITE_HRD") && from_environment.has_char()
                 ? std::string(from_environment.c_str())
                 : std::string("default");
    // Only the name from the environment is forgiven: with HILITE_HRD set to "night" and no such
    // scheme in this class, "default" is used. A name passed by the caller skips this branch and
    // throws when it is unknown.
    if (!by_class->second.contains(chosen)) chosen = "default";
  }
  const auto by_name = by_class->second.find(chosen);
  if (by_name == by_class->second.end()) {
    throw ParserFactoryException(get_app(), (string("can't find hrdName '") + (name != nullptr ? name : "") + "'").c_str());
  }
  auto mapper = std::make_unique<StyledHRDMapper>(get_app());
  fill_mapper(mapper.get(), by_name->second);
  return mapper.release();
}

namespace {

Parser* make_colouring_engine(quelm::application* app) {
  try {
    return adopt_new(new colouring_engine(app));
  } catch (const ::exception::base&) {
    // Without a readable catalogue there is no engine; the factory answers no parser.
    return nullptr;
  }
}

}  // namespace

// Registering stores just the language name and the function. No catalogue is read until the
// factory calls it.
void register_colouring_parser(ParserFactory* factory) {
  if (factory != nullptr) factory->register_parser(colouring_engine::language, &make_colouring_engine);
}

}  // namespace hilite
