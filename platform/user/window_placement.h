// WINDOWPLACEMENT: a window's normal rectangle, its minimised and maximised positions and its
// show command, as the framework stores them field by field.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};
