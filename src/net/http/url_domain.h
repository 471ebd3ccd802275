// A host name split into the parts that tell whose server it is: registrable name, public suffix,
// the labels in front, the top-level label and the host without "www.".
#pragma once

#include "text/string.h"

class url_domain {
public:
  // A part of host_text; a missing part has no start.
  struct view {
    const char* start = nullptr;
    int length = 0;
    bool exists() const { return start != nullptr; }
  };

  url_domain() = default;
  url_domain(const url_domain&) = delete;
  url_domain& operator=(const url_domain&) = delete;

  // Splits the text; an empty second-level label (as in a..b) throws the text "not_expected".
  void parse(const char* text);
  // parse, then copies each existing part into its text and decodes the name to Unicode.
  void create(const char* text);
  // create, answering false instead of throwing for a text that does not split.
  bool try_create(const char* text);

  // The registrable name ("zelq" of "eu-account.zelq.com") and the registrable domain
  // ("zelq.com") of a host, as it writes them; empty when the host does not split.
  static string name_of(const string& host);
  static string domain_of(const string& host);

  // Whether the second-level label belongs to the public suffix under the top-level label.
  static bool is_known_second_level(const char* top_level, int top_level_length, const char* second_level,
                                    int second_level_length);
  static string get_host_without_www(const char* text);

  string host_text;

  view name_view;
  view suffix_view;
  view domain_view;
  view prefix_view;
  view top_level_view;
  view host_view;
  int count = 0;
  bool www = false;

  string name;
  string suffix;
  string domain;
  string prefix;
  string top_level;
  string host;
  string name_unicode;

private:
  void reset();
};
