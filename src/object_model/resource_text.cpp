// read_resource_as_string over FindResourceA / LoadResource / LockResource.
#include "object_model/resource_text.h"

#include "platform/resources/resources.h"

// Goes from find to load to lock, each step needing the previous one's handle, and returns a copy
// independent of the loaded resource.
string read_resource_as_string(uint32 resource_id, const char* resource_type) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(resource_id), resource_type);
  if (found == nullptr) return string();
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return string();
  const auto* bytes = static_cast<const char*>(LockResource(loaded));
  const DWORD size = SizeofResource(nullptr, found);
  string text;
  // Resource data carries no terminator, so the size bounds the copy, which is made before
  // FreeResource gives up the block bytes points into.
  if (bytes != nullptr && size > 0) text = string(bytes, static_cast<strsize>(size));
  FreeResource(loaded);
  return text;
}
