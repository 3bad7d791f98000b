#include "platform/windows/unique_handle.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {

UniqueHandle::~UniqueHandle() {
    if (IsOpen())
        ::CloseHandle(handle_);
}

bool UniqueHandle::IsOpen() const {
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
}

}  // namespace platform
