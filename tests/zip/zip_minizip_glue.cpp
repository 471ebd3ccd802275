// A direct minizip call for the tests that hold a raw reader.
#include <minizip/unzip.h>

int unz_close_for_test(void* reader) { return unzClose(reader); }
