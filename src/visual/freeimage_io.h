// The callbacks that let FreeImage read and write images through a framework file: the handle
// FreeImage hands back is the file::file the load or save was given.
#pragma once

#include <cstdint>

struct FreeImageIO;

namespace file {
class file;
}

namespace visual {

// Fills the structure with the four callbacks over a file::file handle.
void set_freeimage_io(FreeImageIO& io);
// The same callbacks holding a reference on the file for each call, for readers that keep the
// handle between calls (a multi-page bitmap reads its pages while it is open). Their seek answers
// -1 when the file reports the position 0xFFFFFFFF, as a failed 32-bit seek would.
void set_freeimage_io_held(FreeImageIO& io);

// The callbacks themselves, named so the tests can call them as FreeImage does. The handle is a
// file::file*; counts are in items of `size` bytes, as fread counts.
unsigned freeimage_read(void* buffer, unsigned size, unsigned count, void* handle);
unsigned freeimage_write(void* buffer, unsigned size, unsigned count, void* handle);
int freeimage_seek(void* handle, long offset, int origin);
long freeimage_tell(void* handle);
unsigned freeimage_read_held(void* buffer, unsigned size, unsigned count, void* handle);
unsigned freeimage_write_held(void* buffer, unsigned size, unsigned count, void* handle);
int freeimage_seek_held(void* handle, long offset, int origin);
long freeimage_tell_held(void* handle);

}  // namespace visual
