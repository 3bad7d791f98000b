// The page's `external` object: an IDispatch whose methods are the window's external methods,
// each taking one integer and returning nothing, the value method, which takes nothing and
// returns the injected value, and for tests the report method. Identifiers are given by
// position from 1; names are compared without regard to case, as automation does.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/html_window_com.h"

namespace platform::html_window {

struct ExternalHandlers {
    std::function<void(std::string_view method, int argument)> call;
    std::function<int()> value;
    std::function<void(std::string_view text)> report;  // empty: no report method
};

class ExternalDispatch : public ComObject<IDispatch> {
public:
    // The name of the method through which a test script reports.
    static constexpr std::string_view kReportMethod = "nestoraTestReport";

    ExternalDispatch(std::vector<std::string> methods, std::string valueMethod,
                     ExternalHandlers handlers);

    // The window has gone: the page's later calls change nothing and the value reads -1.
    void Detach();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override;

private:
    DISPID IdOf(std::string_view name) const;
    HRESULT CallMethod(DISPID id, const DISPPARAMS& parameters, UINT* argumentError);
    HRESULT ReadValue(const DISPPARAMS& parameters, VARIANT* result);
    HRESULT Report(const DISPPARAMS& parameters, UINT* argumentError);

    const std::vector<std::string> methods_;
    const std::string valueMethod_;
    ExternalHandlers handlers_;
};

}  // namespace platform::html_window
