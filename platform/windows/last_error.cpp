#include "platform/windows/last_error.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {

bool Fail(win::DWORD code) {
    SetLastError(code);
    return false;
}

bool FailWithSystemError() {
    return Fail(::GetLastError());
}

bool Succeed() {
    SetLastError(ERROR_SUCCESS);
    return true;
}

}  // namespace platform
