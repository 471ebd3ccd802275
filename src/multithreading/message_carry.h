// Objects handed to another thread of this process inside a message's lParam. Only a value
// made by `carry` is ever turned back into an object: an lParam from anywhere else (a forged or
// stale number, a message from another process) gives nothing and is never dereferenced.
#pragma once

#include "containers/smart_pointer.h"
#include "platform/user/user.h"

namespace message {

// Takes a reference on the object and gives the lParam that stands for it; 0 for null.
LPARAM carry(object* pobject);
// The object of a carried lParam, with the carried reference; empty for any other value. Each
// carry is taken back once.
smart_pointer<object> take_carried(LPARAM lparam);
// Whether the value stands for an object carried and not yet taken back.
bool is_carried(LPARAM lparam);

}  // namespace message
