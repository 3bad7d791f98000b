// Named mutexes as the kernel objects of the user's session (CreateMutexW). The system drops
// the object when its last handle goes, however the holder ends.
#include <memory>
#include <string>

#include "platform/named_mutex.h"
#include "platform/windows/wide_text.h"

// After the platform headers: windows.h defines macros with the names of their constants.
#include <windows.h>

namespace platform {
namespace {

class Win32Mutex : public NamedMutex {
public:
    explicit Win32Mutex(HANDLE handle) : handle_(handle) {}
    Win32Mutex(const Win32Mutex&) = delete;
    Win32Mutex& operator=(const Win32Mutex&) = delete;
    ~Win32Mutex() override {
        ReleaseMutex(handle_);
        CloseHandle(handle_);
    }

private:
    HANDLE handle_;
};

}  // namespace

// Windows has one namespace per session, so the sandbox root plays no part here.
std::unique_ptr<NamedMutex> CreateOwnedNamedMutex(const std::filesystem::path& /*sandboxRoot*/,
                                                  std::string_view name, win::LONG& error) {
    HANDLE handle = CreateMutexW(nullptr, TRUE, ToWide(name).c_str());
    if (handle == nullptr) {
        error = static_cast<win::LONG>(::GetLastError());
        return nullptr;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        error = ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return std::make_unique<Win32Mutex>(handle);
}

}  // namespace platform
