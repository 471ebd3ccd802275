// Loading and saving a serializable object by path, in the binary format.
#pragma once

#include "filesystem/path.h"

namespace quelm {
class application;
}

namespace file {

class serializable;

// Reads the object from the file at the path (through the application's file service when there
// is an application, archive entries too); false when the file cannot be opened, the stream
// fails or anything throws.
bool load_object(serializable& object, const path& p, quelm::application* app = nullptr);
// Writes the object to the file at the path (folders created, the file replaced); false when it
// cannot be written.
bool save_object(const serializable& object, const path& p, quelm::application* app = nullptr);

}  // namespace file
