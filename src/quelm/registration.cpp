// The system's registrations with the object factory.
#include "quelm/registration.h"

#include "containers/numeric_array.h"
#include "containers/string_array.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "multithreading/event.h"
#include "multithreading/manual_reset_event.h"
#include "multithreading/mutex.h"
#include "object_model/application_bias.h"
#include "object_model/factory.h"
#include "object_model/memory/memory.h"
#include "quelm/command_line.h"
#include "streams/memory_file.h"
#include "streams/simple_binary_file.h"
#include "streams/string_file.h"

void register_system_types(base_factory& factory) {
  factory.set_creatable<file::simple_binary_file>(get_type_record<file::binary_file>());
  factory.set_creatable<file::string_file>();
  factory.set_creatable<memory_file>();
  factory.set_creatable<numeric_array<int64>>();
  factory.set_default_cloneable<string_array<string>>();
  factory.set_default_cloneable<memory>();
  factory.set_default_cloneable<numeric_array<int>>();
  // file::application and file::dir::application follow in the system's constructor.
  // The platform's file and folder services, made where the Windows exchange made its own.
  factory.set_creatable<file::system>(32);
  factory.set_creatable<file::dir::system>(32);
}

void register_process_types(base_factory& factory) {
  factory.set_cloneable<create>();
  factory.set_cloneable<application_bias>();
  factory.set_cloneable<command_line>();
  factory.set_cloneable<manual_reset_event>();
  factory.set_cloneable<::mutex>();
  factory.set_cloneable<event>();
}
