// Results of the platform's Windows calls: false with the error for GetLastError(), or true
// with ERROR_SUCCESS there, as the platform interfaces report.
#pragma once

#include "platform/files.h"

namespace platform {

bool Fail(win::DWORD code);
// Fails with the error the last Win32 call of this thread left.
bool FailWithSystemError();
bool Succeed();

}  // namespace platform
