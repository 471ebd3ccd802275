// The handle types that containers move bytewise are checked to be plain handles.
#include "containers/relocatable.h"

#include "containers/smart_pointer.h"
#include "text/id.h"
#include "text/string.h"

static_assert(sizeof(string) == sizeof(void*), "a string moved bytewise must be one pointer to its block");
static_assert(sizeof(id) == 16 && std::is_trivially_destructible_v<id>, "an id moved bytewise must be plain data");
static_assert(sizeof(smart_pointer<object>) == sizeof(void*), "a smart pointer moved bytewise must be one pointer");
