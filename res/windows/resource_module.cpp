/*
 * Finds a resource in the executable's own module, since GetModuleHandleW(nullptr) is used, and
 * views its mapped bytes sized by SizeofResource. A missing resource, or a failed load or lock,
 * gives nothing.
 */
#include "res/windows/resource_module.h"

namespace res {

std::optional<std::string_view> FindModuleResource(const wchar_t* name, const wchar_t* type) {
    const HMODULE program = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(program, name, type);
    if (found == nullptr)
        return std::nullopt;
    const HGLOBAL loaded = LoadResource(program, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr)
        return std::nullopt;
    return std::string_view(static_cast<const char*>(bytes), SizeofResource(program, found));
}

}  // namespace res
