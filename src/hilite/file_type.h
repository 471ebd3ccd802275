// File types: one syntax the engine knows, its choosers, parameters and loading state.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "text/regex/cregexp.h"
#include "text/string.h"

namespace hilite {

// Splits a syntax into an abstract face for callers and file_type_impl, whose public fields the
// parser fills. A prototype supplies the name, choosers, parameters and location first. The body,
// with its imports and base scheme, follows when get_base_scheme or a name lookup asks the parser
// for it. The loading flags keep that second step from running twice.
class scheme;
class scheme_impl;
class HRCParserImpl;

class file_type {
public:
  virtual string get_name() const = 0;
  virtual string get_group() const = 0;
  virtual string get_description() const = 0;
  virtual scheme* get_base_scheme() = 0;
  virtual string get_parameter_name(int32 index) const = 0;
  virtual string get_parameter_description(const char* name) const = 0;
  virtual string get_parameter_value(const char* name) const = 0;
  virtual string get_parameter_default(const char* name) const = 0;
  virtual void set_parameter_value(const char* name, const char* value) = 0;
  virtual ~file_type() = default;
};

// Recognises a file type by its file name (kind 0) or its first line (kind 1).
struct FileTypeChooser {
  int32 kind = 0;
  double weight = 0.0;
  // match_weight skips a chooser whose expression is null.
  std::unique_ptr<cregexp> expression;
};

// Raised for a parameter index outside the list.
class parameter_index_error : public std::exception {
public:
  const char* what() const noexcept override { return "parameter index out of range"; }
};

class file_type_impl : public file_type {
public:
  explicit file_type_impl(HRCParserImpl* parser) : parser(parser) {}

  string get_name() const override { return name; }
  string get_group() const override { return group; }
  string get_description() const override { return description; }
  scheme* get_base_scheme() override;
  string get_parameter_name(int32 index) const override;
  string get_parameter_description(const char* name) const override { return lookup(parameter_descriptions, name); }
  string get_parameter_value(const char* name) const override;
  string get_parameter_default(const char* name) const override { return lookup(default_values, name); }
  void set_parameter_value(const char* name, const char* value) override;
  int32 get_parameter_count() const { return static_cast<int32>(parameter_names.size()); }

  double match_weight(const char* file_name, const char* first_line) const;

  // Set before the body's elements are read, so a lookup of the type's own names during loading
  // does not start another load.
  bool body_started = false;
  bool body_complete = false;
  bool source_failed = false;
  // Stays set after the attempt, whatever its outcome, so a source is asked for only once.
  bool source_requested = false;
  string name;
  string group;
  string description;
  bool package_only = false;
  HRCParserImpl* parser;
  // Not owned: the parser's scheme table holds the object. Null until the whole body has been
  // read.
  scheme_impl* base_scheme = nullptr;
  std::vector<std::unique_ptr<FileTypeChooser>> choosers;
  std::map<std::string, string> default_values;
  // Kept apart from default_values, so an empty entry here brings the default back.
  std::map<std::string, string> user_values;
  std::map<std::string, string> parameter_descriptions;
  std::vector<string> parameter_names;
  std::vector<string> imports;
  string location;
  string source_text;

private:
  static string lookup(const std::map<std::string, string>& table, const char* key);
};

}  // namespace hilite
