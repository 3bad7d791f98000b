/*
 * Hosts the browser control in a window and shapes how it behaves. BrowserSite is the one object
 * the control sees as its client site, in-place site and frame, document host and command target;
 * BrowserEvents receives the control's DWebBrowserEvents2 dispatch calls. The site places the
 * control over the whole client area, hands script the external object, swallows keys the browser
 * would act on, and answers the script-error command so that no dialog appears. BrowserEvents
 * passes navigation start and document completion to its handlers only for the top-level frame.
 * After Detach the site reports no window and no external object, and the events object calls
 * nothing.
 */
#include "platform/windows/html_window_site.h"

#include <exdispid.h>

namespace platform::html_window {

using Microsoft::WRL::ComPtr;

// Decides whether a key press is one the browser would act on by itself, so that the document host
// can swallow it.
bool IsBrowserShortcut(UINT virtualKey, bool control, bool alt) {
    switch (virtualKey) {
        // A modifier key on its own is never a shortcut, even with control or alt already down.
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
            return false;
        case VK_F4:
        case VK_SPACE:
            // Alt+F4 and Alt+Space are not swallowed but left to the window's own handling; with
            // control also down they count as shortcuts.
            if (alt && !control)
                return false;
            break;
        default:
            break;
    }
    // F5 counts by the function-key range and Ctrl+P by control, while a plain letter or Enter
    // matches none of these and reaches the page.
    const bool functionKey = virtualKey >= VK_F1 && virtualKey <= VK_F24;
    const bool browserKey = virtualKey >= VK_BROWSER_BACK && virtualKey <= VK_BROWSER_HOME;
    return functionKey || browserKey || virtualKey == VK_APPS || control || alt;
}

bool IsBrowserShortcut(const MSG& message) {
    // Only key-down messages count; key-up and character messages always pass through.
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
        return false;
    // GetKeyState is negative while the key is down, and reflects the keyboard as of the message
    // being handled.
    const bool control = GetKeyState(VK_CONTROL) < 0;
    // WM_SYSKEYDOWN comes for keys pressed with Alt held, so it counts as alt on its own.
    const bool alt = message.message == WM_SYSKEYDOWN || GetKeyState(VK_MENU) < 0;
    return IsBrowserShortcut(static_cast<UINT>(message.wParam), control, alt);
}

// --- the container ---

BrowserSite::BrowserSite(HWND window, ComPtr<IDispatch> external)
    : window_(window), external_(std::move(external)) {}

// Afterwards the control gets no window and no external object; the site's reference to the
// external object is dropped here.
void BrowserSite::Detach() {
    window_ = nullptr;
    external_.Reset();
}

HRESULT BrowserSite::QueryInterface(REFIID iid, void** object) {
    // Each interface pointer comes from its own static_cast; IOleWindow is reached through the
    // in-place site and IOleInPlaceUIWindow through the frame, because several bases derive from
    // them and a direct cast would be ambiguous.
    auto* site = static_cast<IOleClientSite*>(this);
    auto* inPlace = static_cast<IOleInPlaceSite*>(this);
    auto* frame = static_cast<IOleInPlaceFrame*>(this);
    return Answer(iid, object,
                  {{&IID_IUnknown, site},
                   {&IID_IOleClientSite, site},
                   {&IID_IOleWindow, inPlace},
                   {&IID_IOleInPlaceSite, inPlace},
                   {&IID_IOleInPlaceUIWindow, frame},
                   {&IID_IOleInPlaceFrame, frame},
                   {&IID_IDocHostUIHandler, static_cast<IDocHostUIHandler*>(this)},
                   {&IID_IOleCommandTarget, static_cast<IOleCommandTarget*>(this)}});
}

HRESULT BrowserSite::SaveObject() {
    return E_NOTIMPL;
}

HRESULT BrowserSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

// The control runs without a container object.
HRESULT BrowserSite::GetContainer(IOleContainer** container) {
    if (container)
        *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT BrowserSite::ShowObject() {
    return S_OK;
}

HRESULT BrowserSite::OnShowWindow(BOOL) {
    return S_OK;
}

HRESULT BrowserSite::RequestNewObjectLayout() {
    return E_NOTIMPL;
}

HRESULT BrowserSite::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = window_;
    // The out value is written even when detached, so the caller sees a null window along with
    // E_FAIL.
    return window_ ? S_OK : E_FAIL;
}

HRESULT BrowserSite::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

HRESULT BrowserSite::CanInPlaceActivate() {
    // Once detached, S_FALSE tells the control not to activate in place.
    return window_ ? S_OK : S_FALSE;
}

HRESULT BrowserSite::OnInPlaceActivate() {
    return S_OK;
}

HRESULT BrowserSite::OnUIActivate() {
    return S_OK;
}

// The control fills the window's client area; the window is its own frame.
HRESULT BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                      RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* info) {
    if (!frame || !document || !position || !clip || !info)
        return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The returned frame pointer carries its own reference, as COM requires of interfaces handed
    // out; the null document window means the frame also serves as that window.
    AddRef();
    *document = nullptr;
    *position = RECT{};
    // The position stays empty when detached.
    if (window_)
        GetClientRect(window_, position);
    *clip = *position;
    info->fMDIApp = FALSE;
    info->hwndFrame = window_;
    // The frame has no accelerator table of its own.
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

HRESULT BrowserSite::Scroll(SIZE) {
    return E_NOTIMPL;
}

HRESULT BrowserSite::OnUIDeactivate(BOOL) {
    return S_OK;
}

HRESULT BrowserSite::OnInPlaceDeactivate() {
    return S_OK;
}

HRESULT BrowserSite::DiscardUndoState() {
    return E_NOTIMPL;
}

HRESULT BrowserSite::DeactivateAndUndo() {
    return E_NOTIMPL;
}

// The window has a fixed size: the control keeps the whole client area.
HRESULT BrowserSite::OnPosRectChange(LPCRECT) {
    return S_OK;
}

HRESULT BrowserSite::GetBorder(LPRECT) {
    // The frame has no room for tool bars, so the control gets no border space.
    return INPLACE_E_NOTOOLSPACE;
}

HRESULT BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) {
    return INPLACE_E_NOTOOLSPACE;
}

HRESULT BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) {
    return OLE_E_INVALIDRECT;
}

HRESULT BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) {
    return S_OK;
}

HRESULT BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) {
    return E_NOTIMPL;
}

HRESULT BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) {
    return S_OK;
}

HRESULT BrowserSite::RemoveMenus(HMENU) {
    return E_NOTIMPL;
}

HRESULT BrowserSite::SetStatusText(LPCOLESTR) {
    return S_OK;
}

HRESULT BrowserSite::EnableModeless(BOOL) {
    return S_OK;
}

HRESULT BrowserSite::TranslateAccelerator(LPMSG, WORD) {
    // The frame has no accelerators; S_FALSE leaves the message to the caller.
    return S_FALSE;
}

// --- the document host ---

HRESULT BrowserSite::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) {
    // S_OK says the host has shown the menu, so the browser's own context menu never appears.
    return S_OK;
}

HRESULT BrowserSite::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!info)
        return E_POINTER;
    // A smaller structure than this code writes is refused rather than written past its end.
    if (info->cbSize < sizeof(DOCHOSTUIINFO))
        return E_INVALIDARG;
    info->dwFlags = kDocumentHostFlags;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    info->pchHostCss = nullptr;
    info->pchHostNS = nullptr;
    return S_OK;
}

// S_OK: the host shows its own interface, so the browser adds no menus or tool bars.
HRESULT BrowserSite::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                            IOleInPlaceUIWindow*) {
    return S_OK;
}

HRESULT BrowserSite::HideUI() {
    return S_OK;
}

HRESULT BrowserSite::UpdateUI() {
    return S_OK;
}

HRESULT BrowserSite::OnDocWindowActivate(BOOL) {
    return S_OK;
}

HRESULT BrowserSite::OnFrameWindowActivate(BOOL) {
    return S_OK;
}

HRESULT BrowserSite::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
    return S_OK;
}

// S_OK tells the browser the host has handled the key, so the browser does not act on it.
HRESULT BrowserSite::TranslateAccelerator(LPMSG message, const GUID*, DWORD) {
    return message && IsBrowserShortcut(*message) ? S_OK : S_FALSE;
}

HRESULT BrowserSite::GetOptionKeyPath(LPOLESTR* key, DWORD) {
    // There is no registry key of the host's own, so the browser keeps its defaults.
    if (key)
        *key = nullptr;
    return S_FALSE;
}

HRESULT BrowserSite::GetDropTarget(IDropTarget*, IDropTarget** replacement) {
    if (replacement)
        *replacement = nullptr;
    return E_NOTIMPL;
}

HRESULT BrowserSite::GetExternal(IDispatch** external) {
    if (!external)
        return E_POINTER;
    *external = external_.Get();
    // Without an external object, whether before setup or after Detach, S_FALSE with a null
    // pointer tells the browser there is none.
    if (!*external)
        return S_FALSE;
    (*external)->AddRef();
    return S_OK;
}

HRESULT BrowserSite::TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) {
    if (translated)
        *translated = nullptr;
    return S_FALSE;
}

HRESULT BrowserSite::FilterDataObject(IDataObject*, IDataObject** filtered) {
    if (filtered)
        *filtered = nullptr;
    return S_FALSE;
}

// --- script errors ---

namespace {

bool IsHostCommandGroup(const GUID* group) {
    // A null group never matches the document host's group.
    return group && IsEqualGUID(*group, kDocumentHostCommandGroup);
}

}  // namespace

HRESULT BrowserSite::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT*) {
    if (!IsHostCommandGroup(group))
        return OLECMDERR_E_UNKNOWNGROUP;
    if (!commands)
        return E_POINTER;
    // Each requested command is marked: the script-error command as supported and enabled, every
    // other command as unsupported (0).
    for (ULONG i = 0; i < count; ++i) {
        commands[i].cmdf = commands[i].cmdID == OLECMDID_SHOWSCRIPTERROR
                               ? static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED)
                               : 0;
    }
    return S_OK;
}

// Answering the script-error command with "handled" and a true result means: no dialog, and
// the scripts of the page keep running.
HRESULT BrowserSite::Exec(const GUID* group, DWORD id, DWORD, VARIANT*, VARIANT* out) {
    if (!IsHostCommandGroup(group))
        return group ? OLECMDERR_E_UNKNOWNGROUP : OLECMDERR_E_NOTSUPPORTED;
    if (id != OLECMDID_SHOWSCRIPTERROR)
        return OLECMDERR_E_NOTSUPPORTED;
    if (out) {
        // Whatever the caller left in out is released before it is overwritten.
        VariantClear(out);
        out->vt = VT_BOOL;
        out->boolVal = VARIANT_TRUE;
    }
    return S_OK;
}

// --- the control's events ---

BrowserEvents::BrowserEvents(ComPtr<IUnknown> browser, BrowserEventHandlers handlers)
    : browser_(std::move(browser)), handlers_(std::move(handlers)) {}

void BrowserEvents::Detach() {
    // With both cleared, IsTopFrame fails and no handler can run afterwards.
    handlers_ = {};
    browser_.Reset();
}

HRESULT BrowserEvents::QueryInterface(REFIID iid, void** object) {
    return Answer(
        iid, object,
        {{&IID_IUnknown, this}, {&IID_IDispatch, this}, {&DIID_DWebBrowserEvents2, this}});
}

HRESULT BrowserEvents::GetTypeInfoCount(UINT* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT BrowserEvents::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info)
        *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT BrowserEvents::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

// Events come with their arguments last first: the frame that fires them is the first argument.
HRESULT BrowserEvents::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*,
                              EXCEPINFO*, UINT*) {
    // Events without arguments name no frame and are ignored.
    if (!parameters || parameters->cArgs == 0)
        return S_OK;
    // The last entry of rgvarg is the first argument: of BeforeNavigate2's seven arguments, the
    // frame is rgvarg[6].
    const VARIANTARG& frame = parameters->rgvarg[parameters->cArgs - 1];
    // Frames inside the page fire these events too; only the top frame's are passed on.
    if (id == DISPID_BEFORENAVIGATE2 && handlers_.navigationStarted && IsTopFrame(frame))
        handlers_.navigationStarted();
    else if (id == DISPID_DOCUMENTCOMPLETE && handlers_.documentComplete && IsTopFrame(frame))
        handlers_.documentComplete();
    return S_OK;
}

bool BrowserEvents::IsTopFrame(const VARIANTARG& frame) const {
    // A live browser is needed, so after Detach no frame counts as the top one.
    if (frame.vt != VT_DISPATCH || !frame.pdispVal || !browser_)
        return false;
    ComPtr<IUnknown> identity;
    // COM identity compares objects by their IUnknown, so this matches only when browser_ holds
    // the control's IUnknown and the frame is that same object.
    return SUCCEEDED(frame.pdispVal->QueryInterface(IID_PPV_ARGS(&identity))) &&
           identity.Get() == browser_.Get();
}

}  // namespace platform::html_window
