// Loading and saving a serializable object by path, in the binary format.
#pragma once

namespace quelm {
class application;
}

namespace file {

class serializable;

// Reads the object from the file at the path; false when the file cannot be opened, the stream
// fails or anything throws.
bool load_object(serializable& object, const char* path, quelm::application* app = nullptr);
// Writes the object to the file at the path (folders created, the file replaced); false when it
// cannot be written.
bool save_object(const serializable& object, const char* path, quelm::application* app = nullptr);

}  // namespace file
