/*
 * Exposes the page's `external` object to script through IDispatch late binding. GetIDsOfNames
 * turns a name into a positional identifier through IdOf, and Invoke checks the identifier against
 * the same numbering before routing it to CallMethod, ReadValue or Report. OnlyArgument checks and
 * converts the arguments, and each route ends in one of the handlers given at construction. After
 * Detach empties those handlers, argument methods still answer S_OK but call nothing, the value
 * reads -1, and the report method is no longer known by name or identifier.
 */
#include "platform/windows/html_window_external.h"

#include <oleauto.h>

#include "platform/text.h"

namespace platform::html_window {
namespace {

// The single argument of a call converted to `type`; DISP_E_* as automation reports it.
HRESULT OnlyArgument(const DISPPARAMS& parameters, VARTYPE type, VARIANT& converted,
                     UINT* argumentError) {
    // None of these methods takes named arguments, so any named argument is refused before the
    // count is checked.
    if (parameters.cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    if (parameters.cArgs != 1)
        return DISP_E_BADPARAMCOUNT;
    VariantInit(&converted);
    // rgvarg holds the arguments last first, but with exactly one argument, index 0 is that
    // argument.
    VARIANTARG* argument = &parameters.rgvarg[0];
    // A script may pass its argument by reference; the value behind it is what counts.
    const HRESULT changed = VariantChangeType(&converted, argument, 0, type);
    if (FAILED(changed)) {
        // The failing argument's index follows the same last-first order, so 0 names the only
        // argument.
        if (argumentError)
            *argumentError = 0;
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

}  // namespace

ExternalDispatch::ExternalDispatch(std::vector<std::string> methods, std::string valueMethod,
                                   ExternalHandlers handlers)
    : methods_(std::move(methods)),
      valueMethod_(std::move(valueMethod)),
      handlers_(std::move(handlers)) {}

void ExternalDispatch::Detach() {
    handlers_ = {};
}

HRESULT ExternalDispatch::QueryInterface(REFIID iid, void** object) {
    return Answer(iid, object, {{&IID_IUnknown, this}, {&IID_IDispatch, this}});
}

HRESULT ExternalDispatch::GetTypeInfoCount(UINT* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT ExternalDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info)
        *info = nullptr;
    return DISP_E_BADINDEX;
}

// Argument methods are 1..n, the value method n + 1, the report method n + 2.
DISPID ExternalDispatch::IdOf(std::string_view name) const {
    // With methods {"open", "close"} and a value method set, "Close" gets 2, the value method 3,
    // and the report method 4, the last only while a report handler is set.
    const auto count = static_cast<DISPID>(methods_.size());
    for (DISPID index = 0; index < count; ++index) {
        if (EqualsIgnoreCase(name, methods_[index]))
            return index + 1;
    }
    // An empty value method name means there is no value method; n + 1 then matches no name but
    // stays reserved.
    if (!valueMethod_.empty() && EqualsIgnoreCase(name, valueMethod_))
        return count + 1;
    if (handlers_.report && EqualsIgnoreCase(name, kReportMethod))
        return count + 2;
    return DISPID_UNKNOWN;
}

HRESULT ExternalDispatch::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                        DISPID* ids) {
    if (!IsEqualIID(iid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (count == 0 || !names || !ids)
        return E_INVALIDARG;
    // The methods have no named parameters: every name after the first is unknown.
    for (UINT index = 1; index < count; ++index)
        ids[index] = DISPID_UNKNOWN;
    // Only the first name is looked up; it is narrowed before it is compared with the stored
    // names.
    ids[0] = names[0] ? IdOf(Narrow(names[0])) : DISPID_UNKNOWN;
    // A known method name followed by parameter names still fails as a whole, though ids[0] keeps
    // its identifier.
    return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT ExternalDispatch::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters,
                                 VARIANT* result, EXCEPINFO*, UINT* argumentError) {
    if (!IsEqualIID(iid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    const auto count = static_cast<DISPID>(methods_.size());
    // This repeats the numbering of IdOf, so a report identifier obtained before Detach is refused
    // once the report handler is gone.
    const bool known = (id >= 1 && id <= count) || (id == count + 1 && !valueMethod_.empty()) ||
                       (id == count + 2 && handlers_.report);
    if (!known)
        return DISP_E_MEMBERNOTFOUND;
    // Only method calls are served; a property get or put on any of these names reports no such
    // member.
    if ((flags & DISPATCH_METHOD) == 0)
        return DISP_E_MEMBERNOTFOUND;
    // A missing DISPPARAMS counts as a call with no arguments: ReadValue accepts it, and the other
    // methods report a wrong parameter count.
    const DISPPARAMS noParameters{};
    const DISPPARAMS& given = parameters ? *parameters : noParameters;
    // Emptying the result first means the methods that return nothing leave VT_EMPTY.
    if (result)
        VariantInit(result);
    // id is at least 1 here, so id <= count means an argument method, and id - 1 indexes methods_.
    if (id <= count)
        return CallMethod(id, given, argumentError);
    if (id == count + 1)
        return ReadValue(given, result);
    return Report(given, argumentError);
}

HRESULT ExternalDispatch::CallMethod(DISPID id, const DISPPARAMS& parameters, UINT* argumentError) {
    VARIANT argument;
    // Any value that VariantChangeType can turn into a 32-bit integer reaches the handler as an
    // int; a VT_I4 holds nothing to free.
    const HRESULT read = OnlyArgument(parameters, VT_I4, argument, argumentError);
    if (FAILED(read))
        return read;
    if (handlers_.call)
        handlers_.call(methods_[id - 1], argument.lVal);
    return S_OK;
}

HRESULT ExternalDispatch::ReadValue(const DISPPARAMS& parameters, VARIANT* result) {
    if (parameters.cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    if (parameters.cArgs != 0)
        return DISP_E_BADPARAMCOUNT;
    if (result) {
        result->vt = VT_I4;
        // Without a value handler, including after Detach, the page reads -1.
        result->lVal = handlers_.value ? handlers_.value() : -1;
    }
    return S_OK;
}

HRESULT ExternalDispatch::Report(const DISPPARAMS& parameters, UINT* argumentError) {
    VARIANT text;
    // The converted BSTR belongs to this call and is freed by VariantClear once the handler has
    // used it.
    const HRESULT read = OnlyArgument(parameters, VT_BSTR, text, argumentError);
    if (FAILED(read))
        return read;
    if (handlers_.report)
        handlers_.report(Narrow(std::wstring_view(text.bstrVal, SysStringLen(text.bstrVal))));
    VariantClear(&text);
    return S_OK;
}

}  // namespace platform::html_window
