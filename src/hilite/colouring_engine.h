// The entry of the colouring engine: reads the catalogue of syntax descriptions and colour
// schemes, makes the one HRC parser on first request and hands out text parsers. The system's
// parser factory makes one for the language "hrc" and keeps it, so every editor shares it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "containers/smart_pointer.h"
#include "hilite/error_handler.h"
#include "hilite/hrc_parser.h"
#include "hilite/region_mapper.h"
#include "hilite/register_colouring_parser.h"
#include "hilite/text_parser.h"
#include "quelm/hilite_parser.h"

namespace quelm {
class department;
}

namespace hilite {

class colouring_engine : public Parser {
public:
  // The language name the engine registers under in the framework's parser factory.
  static constexpr const char* language = "hrc";
  // Environment variable naming the catalogue when the caller names none.
  static constexpr const char* catalog_variable = "HILITE_CATALOG";
  // The catalogue in the application's matter, and inside the built-in archive.
  static constexpr const char* catalog_matter = "hilite.zip:catalog.xml";

  explicit colouring_engine(quelm::application* app, const char* catalog = nullptr);
  ~colouring_engine() override;

  // HILITE_CATALOG when it is set; else the matter location of "hilite.zip:catalog.xml" when the
  // application's matter has one; else the catalogue of the archive linked into the framework.
  string default_catalog_path();
  // The built-in archive's catalogue: the archive is copied once into the framework's cache
  // folder, named by its digest, so the file system reads and lists it as any other archive.
  // Empty when the copy cannot be written.
  static string builtin_catalog_path();
  const string& get_catalog_path() const { return catalog_path; }
  void load_catalog();
  HRCParser* get_hrc_parser();
  // A new text parser, owned by the caller.
  text_parser* create_text_parser() { return new text_parser_impl(); }
  string get_hrd_description(const char* hrd_class, const char* name) const;
  static const char* get_version() { return "Hilite Library 5 Sat Feb 25 00:05:35 2017"; }

  // Mappers filled from every file of a colour-scheme set, owned by the caller. Class "text"; a
  // colour class ("rgb" when empty) whose name falls back to HILITE_HRD, then "default".
  // ParserFactoryException when the catalogue has no such class or name.
  RegionMapperImpl* create_text_mapper(const char* name);
  RegionMapperImpl* create_styled_mapper(const char* hrd_class, const char* name);

  // The engine's framework department, attached to the engine's application.
  quelm::department* get_department() const;

  const std::vector<string>& get_hrc_locations() const { return hrc_locations; }
  // The files of one colour scheme, in catalogue order; null when the catalogue names none.
  const std::vector<string>* get_hrd_locations(const char* hrd_class, const char* name) const;

private:
  string resolve(const string& link) const;
  void load_location(const string& location);
  void fill_mapper(RegionMapperImpl* mapper, const std::vector<string>& links);

  smart_pointer<::object> department;
  string catalog_path;
  std::unique_ptr<ErrorHandler> error_handler;
  std::vector<string> hrc_locations;
  std::map<std::string, std::map<std::string, std::vector<string>>> hrd_locations;
  std::map<std::string, string> hrd_descriptions;
  std::unique_ptr<HRCParserImpl> hrc_parser;
};

}  // namespace hilite
