// The system cursors (LoadCursorA with the IDC_ identifiers): the pictures and hot spots of the
// user's X cursor theme, read through libXcursor.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/resources/resources.h"

inline LPCSTR const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline LPCSTR const IDC_IBEAM = MAKEINTRESOURCEA(32513);
inline LPCSTR const IDC_WAIT = MAKEINTRESOURCEA(32514);
inline LPCSTR const IDC_CROSS = MAKEINTRESOURCEA(32515);
inline LPCSTR const IDC_UPARROW = MAKEINTRESOURCEA(32516);
inline LPCSTR const IDC_SIZENWSE = MAKEINTRESOURCEA(32642);
inline LPCSTR const IDC_SIZENESW = MAKEINTRESOURCEA(32643);
inline LPCSTR const IDC_SIZEWE = MAKEINTRESOURCEA(32644);
inline LPCSTR const IDC_SIZENS = MAKEINTRESOURCEA(32645);
inline LPCSTR const IDC_SIZEALL = MAKEINTRESOURCEA(32646);
inline LPCSTR const IDC_NO = MAKEINTRESOURCEA(32648);
inline LPCSTR const IDC_HAND = MAKEINTRESOURCEA(32649);
inline LPCSTR const IDC_APPSTARTING = MAKEINTRESOURCEA(32650);
inline LPCSTR const IDC_HELP = MAKEINTRESOURCEA(32651);

// A system cursor (instance null, one of the IDC_ identifiers): a shared handle, the same on every
// call, never to be destroyed. The theme is $XCURSOR_THEME (else "default", then "Adwaita") at
// $XCURSOR_SIZE (else 24). Null with ERROR_RESOURCE_NAME_NOT_FOUND for other identifiers or when
// the theme has no picture for it; null with ERROR_NOT_SUPPORTED for an instance's own cursors,
// which no module here carries.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
