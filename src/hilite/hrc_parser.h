// The HRC parser: reads syntax descriptions, keeps their types, regions, entities and schemes,
// resolves the names they use and chooses a type for a file.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hilite/error_handler.h"
#include "hilite/file_type.h"
#include "hilite/region.h"
#include "hilite/scheme.h"
#include "object_model/object.h"

namespace xml {
class node;
}

namespace hilite {

class HRCParser : virtual public ::object {
public:
  virtual void set_error_handler(ErrorHandler* handler) = 0;
  virtual void load_source(const char* location, const char* source) = 0;
  virtual file_type* enumerate_file_types(int32 index) = 0;
  virtual file_type* get_file_type(const char* name) = 0;
  virtual file_type* choose_file_type(const char* file_name, const char* first_line, int32 type_number) = 0;
  virtual int32 get_region_count() = 0;
  virtual const region* get_region_by_name(const char* name) = 0;
  virtual const region* get_region_by_number(int32 number) = 0;
  virtual string get_version() = 0;
};

class HRCParserImpl : public HRCParser {
public:
  // Bounds that keep a hostile description from exhausting memory; past them the loader reports
  // and skips what is left.
  static constexpr int32 max_regions = 65536;
  static constexpr int32 max_nodes = 1'000'000;
  static constexpr int32 max_entity_length = 1 << 20;

  explicit HRCParserImpl(quelm::application* app = nullptr);
  ~HRCParserImpl() override;

  void set_error_handler(ErrorHandler* handler) override { error_handler = handler; }
  void load_source(const char* location, const char* source) override;
  file_type* enumerate_file_types(int32 index) override;
  file_type* get_file_type(const char* name) override;
  file_type* choose_file_type(const char* file_name, const char* first_line, int32 type_number) override;
  int32 get_region_count() override { return static_cast<int32>(region_list.size()); }
  const region* get_region_by_name(const char* name) override { return find_region(name, false); }
  const region* get_region_by_number(int32 number) override;
  string get_version() override { return version; }

  void load_file_type(file_type_impl* type);

  // Name resolution (kinds: region 0, scheme 1, entity 2).
  string qualify_own_name(const char* name);
  string qualify_foreign_name(const char* name, int kind, bool report);
  bool name_exists(const string& qualified, file_type_impl* type, int kind, bool report);
  const region* find_region(const char* name, bool report);
  const region* region_from_attribute(const xml::node* element, const char* attribute);
  string use_entities(const string& text);
  scheme_impl* find_scheme(const string& qualified);

  // How a type's own source is read; the application's file service by default.
  string read_location(const string& location);

  // The parser tries a node only where the line holds a byte its match can begin with, and passes
  // over the characters at which no node of the scheme can begin. The colouring is the same as
  // when every node is tried everywhere; turned off, that is what the parser does, so the two can
  // be compared.
  void set_start_filters(bool on);

private:
  void parse_hrc(const char* text);
  void add_prototype(xml::node* element);
  void add_type(xml::node* element);
  void add_scheme(xml::node* element);
  void add_scheme_nodes(scheme_impl* target, xml::node* parent);
  void read_block_regions(const xml::node* element, SchemeNode* node);
  void read_regions(const xml::node* element, SchemeNode* node, bool start);
  void update_links();
  void prepare_scheme_filters();
  bool resolve_scheme(string& name, scheme_impl*& target, const char* message, const string& scheme_name);

  void report_error(const string& message) {
    if (error_handler != nullptr) error_handler->error(message);
  }
  void report_warning(const string& message) {
    if (error_handler != nullptr) error_handler->warning(message);
  }
  void report_fatal(const string& message) {
    if (error_handler != nullptr) error_handler->fatal_error(message);
  }

  std::map<std::string, std::unique_ptr<file_type_impl>> file_types;
  std::vector<file_type_impl*> file_type_list;
  std::map<std::string, std::unique_ptr<scheme_impl>> schemes;
  std::vector<std::unique_ptr<region>> region_list;
  std::map<std::string, region*> region_names;
  std::map<std::string, string> entities;
  string version;
  file_type_impl* current_type = nullptr;
  bool structure_changed = false;
  bool start_filters = true;
  bool updating = false;
  string current_location;
  string current_source;
  ErrorHandler* error_handler = nullptr;
  int32 node_count = 0;
};

}  // namespace hilite
