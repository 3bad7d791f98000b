// The Win32 API headers for the platform's Windows implementation. Include this last: the
// headers define as macros the Windows names that the platform's own headers declare as
// constants (ERROR_SUCCESS, WAIT_TIMEOUT, PRODUCT_ULTIMATE ...), so a platform header read
// after them would not compile, and code after them uses the macros (same values). Under
// UNICODE they also define A/W name macros (CopyFile, CreateProcess, GetVersionEx ...) that
// would rename the members of the platform interfaces carrying those names; these are
// undefined here. Call the W functions by their full names.
#pragma once

#include <windows.h>
// windows.h comes first.
#include <shellapi.h>

#undef CopyFile
#undef CreateDirectory
#undef CreateProcess
#undef DeleteFile
#undef GetEnvironmentVariable
#undef GetModuleFileName
#undef GetTempPath
#undef GetVersionEx
#undef MoveFile
#undef MoveFileEx
#undef RemoveDirectory
#undef ReplaceFile
#undef ShellExecute
