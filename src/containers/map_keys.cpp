// Hashes of the class key types of the map.
#include "containers/map.h"
#include "text/id.h"
#include "text/string.h"
#include "values/size.h"

unsigned int hash_key(const string& key) { return hash_text(key.c_str()); }
unsigned int hash_key(const id& key) { return key.hash(); }
unsigned int hash_key(const ::size& key) { return static_cast<unsigned int>(key.cx) | static_cast<unsigned int>(key.cy); }
