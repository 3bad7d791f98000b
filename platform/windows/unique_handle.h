// A kernel handle owned by one object and closed when that object goes. The handle is held as
// what Windows' HANDLE is, a pointer, so that this header needs no Windows header.
#pragma once

#include <utility>

namespace platform {

class UniqueHandle {
public:
    using Handle = void*;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle();

    // CreateFileW and toolhelp answer INVALID_HANDLE_VALUE, other calls null.
    bool IsOpen() const;
    Handle Get() const { return handle_; }

private:
    Handle handle_ = nullptr;
};

}  // namespace platform
