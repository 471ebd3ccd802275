// The Windows back end's registrations, in the order the systems make them.
#include "os/windows/factory_exchange.h"

// First: its declarations name ::file types that windows::file would hide once declared.
#include "os/windows/os.h"

#include "filesystem/folder_watch.h"
#include "multithreading/process.h"
#include "net/ip_enum.h"
#include "net/port_forward.h"
#include "object_model/factory.h"
#include "os/os.h"
#include "os/speaker.h"
#include "os/windows/console.h"
#include "os/windows/crypto.h"
#include "os/windows/file.h"
#include "os/windows/file_system.h"
#include "os/windows/folder_watch.h"
#include "os/windows/ip_enum.h"
#include "os/windows/port_forward.h"
#include "os/windows/process.h"
#include "os/windows/stdio_file.h"
#include "os/windows/tts_speaker.h"
#include "quelm/application.h"
#include "streams/binary_file.h"
#include "streams/text_file.h"

namespace {

// The factory of the application's system; the process's default factory while there is none.
base_factory& system_factory(quelm::application* app) {
  quelm::system* system = app != nullptr ? app->get_system() : nullptr;
  return system != nullptr ? system->factory() : default_factory();
}

template <class T>
type* key_of(quelm::application* app) {
  quelm::system* system = app != nullptr ? app->get_system() : nullptr;
  return system != nullptr ? system->get_type_info(typeid(T)) : get_type_record<T>();
}

}  // namespace

namespace quelm::windows {

factory_exchange::factory_exchange(quelm::application* app) : object(app) {
  base_factory& factory = system_factory(app);
  factory.set_creatable<::windows::file_system>(key_of<::file::system>(app));
  factory.set_creatable<::windows::dir>(key_of<::file::dir::system>(app));
  // The native file classes are not copyable here (a copy would share a descriptor it does
  // not own), so their items create and do not clone.
  factory.set_creatable<::windows::stdio_file>(key_of<::file::text_file>(app));
  factory.set_creatable<::windows::file>(key_of<::file::binary_file>(app));
  factory.set_creatable<::windows::file>(key_of<::file::file>(app));
  factory.set_creatable<::windows::folder_watch>(key_of<::file::folder_watch>(app));
  factory.set_creatable<::windows::os>(key_of<::quelm::os>(app));
  factory.set_creatable<::windows::pipe>(key_of<::process::pipe>(app));
  factory.set_creatable<::windows::process>(key_of<::process::process>(app));
  factory.set_creatable<::windows::tts::speaker>(key_of<::tts::speaker>(app));
  factory.set_creatable<::windows::console>(key_of<::console::window>(app));
}

factory_exchange::~factory_exchange() = default;

}  // namespace quelm::windows

namespace windows {

factory_exchange::factory_exchange(quelm::application* app) : object(app) {
  base_factory& factory = system_factory(app);
  factory.set_creatable<zorth::file_system>(key_of<::file::system>(app));
  factory.set_creatable<zorth::dir>(key_of<::file::dir::system>(app));
  factory.set_creatable<port_forward>(key_of<::net::port_forward>(app));
  factory.set_creatable<crypto>(key_of<::crypto::crypto>(app));
  factory.set_creatable<ip_enum>(key_of<::net::ip_enum>(app));
}

factory_exchange::~factory_exchange() = default;

}  // namespace windows
