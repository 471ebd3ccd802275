// Hashes of the class key types of the map.
#include "containers/map.h"
#include "text/id.h"
#include "text/string.h"

unsigned int hash_key(const string& key) { return hash_text(key.c_str()); }
unsigned int hash_key(const id& key) { return key.hash(); }
