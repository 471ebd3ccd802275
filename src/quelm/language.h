// The language and style an application's localised resources are chosen by: the user's language
// mapped to a locale and schema text, a per-user language-style file, and the command-line
// switches of the system and of the application, weakest first. Also the process-wide debugging
// threshold read from the pf1 file at every first initialisation step.
#pragma once

#include "filesystem/path.h"
#include "platform/kernel/win_types.h"
#include "text/string.h"

class property_set;

namespace quelm {

class application;

// The locale and schema text of a Windows language id: 0x0416 "pt-br"; primary language (the low
// 10 bits) 0x07 "de", 0x09 "en", 0x11 "jp", 0x15 "pl"; any other "se".
string locale_of_language_id(WORD language_id);

// The lowest pointer value the free-pointer check accepts silently.
uint32 get_pf1();
// The number at the start of the text (after white space); 0 for anything else.
uint32 parse_pf1(const char* text);
// Reads "config/system/pf1.txt" of the folder (the per-user system folder when empty) into g_pf1,
// through the application's file forwarder when it has one.
uint32 refresh_pf1(application* app, const file::path& system_folder = file::path());

struct lang_style {
  string lang;
  string style;
};
// The texts of the root's "lang" and "style" children of the language-style XML file, read through
// the application's file forwarder when it has one; empty texts when the file is missing or does
// not parse.
lang_style read_lang_style(application* app, const file::path& path);
// "langstyle_settings.xml" of the install-data folder of the application's directory service;
// empty without one.
file::path lang_style_path(application* app);

struct locale_schema {
  string locale;
  string schema;
};
// The user's language through the table, then the file's texts where not empty, then the
// system's switches "locale" / "schema" where not empty, then the application's own. Either set
// may be null.
locale_schema settle_locale_schema(WORD user_language, const lang_style& file_settings,
                                   const property_set* system_switches, const property_set* app_switches);
// The same for the application: the user's language from the environment, its language-style
// file, its system's switches and its own.
locale_schema settle_locale_schema(application* app);

}  // namespace quelm
