// The file-system forms of a filter's transfer: streams, a source path into a stream, file to
// file, and path to path (written beside the destination and moved over it only when the
// filter succeeded). Every exception on the way is a false result.
#pragma once

#include <functional>

#include "object_model/types.h"

class memory;

namespace quelm {
class application;
}

namespace file {

class file;
class ostream;
class istream;

using transfer_filter = std::function<bool(ostream&, istream&)>;

bool transfer(const transfer_filter& filter, ostream& out, istream& in);
bool transfer(quelm::application* app, const transfer_filter& filter, ostream& out, const char* source_path);
bool transfer(quelm::application* app, const transfer_filter& filter, file* destination, file* source);
bool transfer(quelm::application* app, const transfer_filter& filter, file* destination, const char* source_path);
bool transfer_path(quelm::application* app, const transfer_filter& filter, const char* destination_path, const char* source_path);

}  // namespace file
