// What the window's COM objects share: reference counting, the answer to QueryInterface from a
// table of the interfaces an object offers, and the window's text conversions at the Win32 and
// COM calls (UTF-8 in the program, UTF-16 at the call).
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text.h"

namespace platform::html_window {

template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;

    // The interface pointer for `iid` from the object's table, with a reference added.
    HRESULT Answer(REFIID iid, void** object,
                   std::initializer_list<std::pair<const IID*, IUnknown*>> offered) {
        if (!object)
            return E_POINTER;
        for (const auto& [candidate, pointer] : offered) {
            if (IsEqualIID(iid, *candidate)) {
                pointer->AddRef();
                *object = pointer;
                return S_OK;
            }
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> references_{1};
};

inline std::wstring Wide(std::string_view utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

inline std::string Narrow(std::wstring_view utf16) {
    return Utf16ToUtf8(std::u16string(utf16.begin(), utf16.end()));
}

// A BSTR owned by its scope.
class OwnedBstr {
public:
    explicit OwnedBstr(std::wstring_view text)
        : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~OwnedBstr() { SysFreeString(text_); }
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
    BSTR get() const { return text_; }

private:
    BSTR text_;
};

}  // namespace platform::html_window
