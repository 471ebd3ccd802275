// PAC files with long host lists, made for the oracle test and for bench_script: a list of 10 000
// patterns walked by index and length in FindProxyForURL, one of 40 000 domains walked inside a
// closure, and 20 000 var statements beside a table of 10 000 names; each with asks that hit its
// first, middle and last entries and miss them all.
#pragma once

#include <string>
#include <vector>

namespace long_pac {

struct file {
  std::string name;
  std::string text;
  // "url host" lines.
  std::string asks;
};

inline std::string list(int count, const char* prefix) {
  std::string text = "[\n";
  for (int i = 0; i < count; ++i) text += "  \"" + std::string(prefix) + std::to_string(i) + ".example\"" + (i + 1 < count ? ",\n" : "\n");
  return text + "]";
}

inline std::vector<file> files() {
  std::vector<file> out;
  out.push_back({"loop10k.pac", "var h = " + list(10000, "*.site") +
                                    ";\nfunction FindProxyForURL(url, host) {\n"
                                    "  for (var i = 0; i < h.length; i++) if (shExpMatch(host, h[i])) return \"PROXY list\" + (i % 7) + \".example:8080\";\n"
                                    "  return \"DIRECT\";\n}\n",
                "http://www.site0.example/ www.site0.example\nhttp://www.site5000.example/ www.site5000.example\n"
                "http://a.site9999.example/ a.site9999.example\nhttp://miss.example/ miss.example\n"});
  out.push_back({"closure40k.pac", "var listed = (function (list) {\n  var n = list.length;\n"
                                   "  return function (host) {\n    var i = 0;\n    while (i < n) {\n"
                                   "      if (dnsDomainIs(host, list[i])) { return i; }\n      i++;\n    }\n    return -1;\n  };\n})(" +
                                       list(40000, ".zone") +
                                       ");\nfunction FindProxyForURL(url, host) {\n  var at = listed(host);\n"
                                       "  return at < 0 ? \"DIRECT\" : \"PROXY zone\" + String(at % 5) + \".example:3128\";\n}\n",
                "http://a.zone39999.example/ a.zone39999.example\nhttps://b.zone20000.example/ b.zone20000.example\n"
                "http://a.zone0.example/ a.zone0.example\nhttp://miss.example/ miss.example\n"});
  std::string vars;
  for (int i = 0; i < 20000; ++i) vars += "var d" + std::to_string(i) + " = \".zone" + std::to_string(i) + ".example\";\n";
  vars += "var table = {";
  for (int i = 0; i < 10000; ++i) vars += (i > 0 ? ", \"h" : "\"h") + std::to_string(i) + ".example\": " + std::to_string(i);
  vars += "};\nfunction FindProxyForURL(url, host) {\n  if (table[host] !== undefined) return \"PROXY t\" + table[host] + \".example:80\";\n"
          "  if (dnsDomainIs(host, d19999) || dnsDomainIs(host, d0)) return \"PROXY ends.example:81\";\n  return \"DIRECT\";\n}\n";
  out.push_back({"vars20k.pac", vars,
                 "http://h9999.example/ h9999.example\nhttp://h17.example/ h17.example\nhttp://a.zone19999.example/ a.zone19999.example\n"
                 "http://a.zone0.example/ a.zone0.example\nhttp://miss.example/ miss.example\n"});
  return out;
}

}  // namespace long_pac
