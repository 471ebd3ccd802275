// Assignment of the decimal texts of numbers to a string.
#include "text/parse/number_text.h"
#include "text/string.h"

string& string::operator=(int32 value) { return *this = str::from(value); }
string& string::operator=(uint32 value) { return *this = str::from(value); }
string& string::operator=(int64 value) { return *this = str::from(value); }
