// The Windows layer's factory rows: the native file, text file and folder watch classes are made
// under their interfaces but never copied, since a copy would share a descriptor, a stream or a
// running thread it does not own.
#include <gtest/gtest.h>

// First: its declarations name ::file types that windows::file would hide once declared.
#include "os/windows/os.h"

#include "filesystem/folder_watch.h"
#include "object_model/exception/exception.h"
#include "object_model/factory.h"
#include "os/os.h"
#include "os/windows/file.h"
#include "os/windows/folder_watch.h"
#include "os/windows/stdio_file.h"
#include "quelm/application.h"
#include "streams/binary_file.h"
#include "streams/text_file.h"

namespace {

template <class KEY, class MADE>
void made_but_never_cloned(quelm::system& plain, const char* label) {
  type* key = get_type_record<KEY>();
  smart_pointer<::object> made(plain.create_object(&plain, key));
  ASSERT_NE(dynamic_cast<MADE*>(made.get()), nullptr) << label;
  // Under the interface's key the item creates and does not clone.
  EXPECT_THROW(plain.factory().clone(key->get_raw_id(), made.get()), not_implemented) << label;
  // The Windows classes are no keys: asking by the object's own class finds nothing.
  EXPECT_EQ(plain.factory().clone(made.get()), nullptr) << label;
}

TEST(WindowsFactory, NativeFilesAndWatchesAreMadeUnderTheirInterfacesButNeverCloned) {
  quelm::system plain;
  made_but_never_cloned<::file::text_file, windows::stdio_file>(plain, "text file");
  made_but_never_cloned<::file::binary_file, windows::file>(plain, "binary file");
  made_but_never_cloned<::file::file, windows::file>(plain, "file");
  made_but_never_cloned<::file::folder_watch, windows::folder_watch>(plain, "folder watch");
  // Any other creatable row refuses a clone the same way.
  made_but_never_cloned<::quelm::os, windows::os>(plain, "os");
}

}  // namespace
