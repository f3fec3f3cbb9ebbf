#pragma once
// No code but the win32 stand-ins should include this: the Windows headers in the order they
// need, with the macros undone that would rename the stand-ins' own declarations.

// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <urlmon.h>
#include <winhttp.h>
// clang-format on

#undef RtlMoveMemory
