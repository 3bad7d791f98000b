// The window's parts that need no display: the page's `external` as the browser calls it, the
// keys kept from the browser, and the page's resources as the browser's URL layer serves them.
#include <gmock/gmock.h>
#include <shlwapi.h>
#include <urlmon.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/html_window_external.h"
#include "platform/windows/html_window_protocol.h"
#include "platform/windows/html_window_site.h"

namespace platform::html_window {
namespace {

using Microsoft::WRL::ComPtr;
using ::testing::ElementsAre;

// The program's eight methods, as the window is given them.
const std::vector<std::string> kMethods = {"install",     "fix",       "check", "stop",
                                           "setusertype", "uninstall", "link"};

// Each test gets a fresh ExternalDispatch whose handlers write into calls_ and reports_ and read
// value_, so every test checks what reached the program by looking at these members.
class ExternalTest : public ::testing::Test {
protected:
    // The fixture builds the object without a report handler, so the report name is unknown here
    // unless a test calls Make(true). Calling Make(true) replaces the object, and ComPtr::Attach
    // releases the one it held.
    ExternalTest() { Make(false); }

    void Make(bool withReport) {
        ExternalHandlers handlers;
        // Each call is recorded as "method(argument)", for example "install(3)", so the tests can
        // compare the calls and their order as plain strings.
        handlers.call = [this](std::string_view method, int argument) {
            calls_.push_back(std::string(method) + "(" + std::to_string(argument) + ")");
        };
        // value_ is read when the value method is called, not when the handler is made. Changing
        // value_ between calls therefore changes the answer.
        handlers.value = [this] { return value_; };
        // The report handler is set only when asked for. Without it the name "nestoraTestReport"
        // does not resolve.
        if (withReport)
            handlers.report = [this](std::string_view text) { reports_.emplace_back(text); };
        external_.Attach(new ExternalDispatch(kMethods, "getusertype", std::move(handlers)));
    }

    HRESULT IdOf(const wchar_t* name, DISPID& id) {
        // GetIDsOfNames takes a non-const name array, so the literal has to be cast.
        auto* text = const_cast<LPOLESTR>(name);
        return external_->GetIDsOfNames(IID_NULL, &text, 1, LOCALE_SYSTEM_DEFAULT, &id);
    }

    // Calls `name` the way a script does: by name, arguments last first, as a method.
    HRESULT Call(const wchar_t* name, std::vector<VARIANT> arguments, VARIANT* result = nullptr,
                 WORD flags = DISPATCH_METHOD) {
        DISPID id = DISPID_UNKNOWN;
        const HRESULT found = IdOf(name, id);
        if (FAILED(found))
            return found;
        // IDispatch expects arguments in reverse order. Every call here passes at most one
        // argument, so the order never matters, and no argument is named.
        DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
        // 99 is a value the object would never report. If a type mismatch comes back, the check
        // below proves the object set the index to argument 0.
        UINT argumentError = 99;
        const HRESULT invoked = external_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags,
                                                  &parameters, result, nullptr, &argumentError);
        // The argument index only has meaning on DISP_E_TYPEMISMATCH, so it is checked only then.
        if (invoked == DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(argumentError, 0u);
        }
        return invoked;
    }

    ComPtr<ExternalDispatch> external_;
    std::vector<std::string> calls_;
    std::vector<std::string> reports_;
    // The value starts at -1. The detached test below shows that a detached object answers -1
    // without asking this handler.
    int value_ = -1;
};

// VariantInit clears the other fields, so only the type and the integer are set.
VARIANT Integer(LONG value) {
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_I4;
    variant.lVal = value;
    return variant;
}

// The value is a double, so the tests can check that 2.0 reaches the handler as the integer 2.
VARIANT Double(double value) {
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_R8;
    variant.dblVal = value;
    return variant;
}

// Owned by the test's static storage; the external object only reads it.
VARIANT Text(const wchar_t* value) {
    // SysAllocString allocates the BSTR, and each test that uses Text frees it with VariantClear
    // once it is done.
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_BSTR;
    variant.bstrVal = SysAllocString(value);
    return variant;
}

// A name's identifier is its 1-based position in kMethods, and the value method comes right after
// them as 8. Lookup ignores case, so "SetUserType" gives 5 and "GETUSERTYPE" gives 8.
TEST_F(ExternalTest, EveryMethodHasItsPositionAsIdentifierWhateverTheCase) {
    const struct {
        const wchar_t* name;
        DISPID id;
    } cases[] = {{L"install", 1},     {L"fix", 2},         {L"check", 3},      {L"stop", 4},
                 {L"setusertype", 5}, {L"uninstall", 6},   {L"link", 7},       {L"getusertype", 8},
                 {L"Install", 1},     {L"GETUSERTYPE", 8}, {L"SetUserType", 5}};
    for (const auto& each : cases) {
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(IdOf(each.name, id), S_OK) << Narrow(each.name);
        EXPECT_EQ(id, each.id) << Narrow(each.name);
    }
    // These names must all fail: a longer form of a real name, the empty name, the report name (no
    // handler is attached) and a common script name.
    for (const wchar_t* unknown : {L"installs", L"", L"nestoraTestReport", L"toString"}) {
        DISPID id = 0;
        EXPECT_EQ(IdOf(unknown, id), DISP_E_UNKNOWNNAME) << Narrow(unknown);
        // A failed lookup overwrites the 0 preset with DISPID_UNKNOWN.
        EXPECT_EQ(id, DISPID_UNKNOWN);
    }
}

// Every method turns its one argument into an int. The double 2.0 gives 2, the BSTR "7" gives 7, a
// VT_I4 by reference is read through its pointer as 12, and INT32_MAX passes unchanged.
TEST_F(ExternalTest, MethodsPassTheirIntegerArgumentInOrder) {
    // The variant only points at a local LONG and owns nothing, so it is not cleared.
    VARIANT byReference;
    VariantInit(&byReference);
    LONG referenced = 12;
    byReference.vt = VT_I4 | VT_BYREF;
    byReference.plVal = &referenced;
    // The cases array holds shallow copies of this VARIANT, so clearing the original once after
    // the loop frees the BSTR.
    VARIANT seven = Text(L"7");
    const struct {
        const wchar_t* name;
        VARIANT argument;
    } cases[] = {{L"install", Integer(3)},      {L"fix", Integer(0)},
                 {L"check", Integer(-5)},       {L"stop", Double(2.0)},
                 {L"setusertype", seven},       {L"uninstall", byReference},
                 {L"link", Integer(2147483647)}};
    for (const auto& each : cases) {
        // The result is preset to VT_I4 77, so the check below proves the object leaves the result
        // VT_EMPTY for these methods.
        VARIANT result = Integer(77);
        EXPECT_EQ(Call(each.name, {each.argument}, &result), S_OK) << Narrow(each.name);
        EXPECT_EQ(result.vt, VT_EMPTY) << "no result: " << Narrow(each.name);
    }
    VariantClear(&seven);
    EXPECT_THAT(calls_, ElementsAre("install(3)", "fix(0)", "check(-5)", "stop(2)",
                                    "setusertype(7)", "uninstall(12)", "link(2147483647)"));
}

// The value method answers the current value_ as VT_I4 each time and never goes through the call
// handler.
TEST_F(ExternalTest, ValueMethodReturnsTheCurrentValue) {
    for (const int value : {-1, 0, 2}) {
        value_ = value;
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(Call(L"getusertype", {}, &result), S_OK);
        EXPECT_EQ(result.vt, VT_I4);
        EXPECT_EQ(result.lVal, value);
    }
    EXPECT_TRUE(calls_.empty());
}

TEST_F(ExternalTest, CallsThatDoNotFitAreRefusedAndReachNothing) {
    VARIANT word = Text(L"seven");
    // An action method needs exactly one argument, so zero or two give DISP_E_BADPARAMCOUNT. The
    // value method takes none, so one argument is refused.
    EXPECT_EQ(Call(L"install", {}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(L"install", {Integer(1), Integer(2)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(L"getusertype", {Integer(1)}), DISP_E_BADPARAMCOUNT);
    // "seven" cannot become an integer, so the call fails with a type mismatch on argument 0.
    EXPECT_EQ(Call(L"fix", {word}), DISP_E_TYPEMISMATCH);
    // The methods exist only for DISPATCH_METHOD. A property get or put on one reports that no
    // such member exists.
    EXPECT_EQ(Call(L"fix", {Integer(1)}, nullptr, DISPATCH_PROPERTYGET), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(L"fix", {Integer(1)}, nullptr, DISPATCH_PROPERTYPUT), DISP_E_MEMBERNOTFOUND);
    VariantClear(&word);

    // Invoke is called directly here to vary the named arguments and the interface ID, which Call
    // always fixes.
    VARIANT one = Integer(1);
    DISPID named = 0;
    // One named argument, even with DISPID 0, is refused with DISP_E_NONAMEDARGS.
    DISPPARAMS withName{&one, &named, 1, 1};
    EXPECT_EQ(
        external_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &withName, nullptr, nullptr, nullptr),
        DISP_E_NONAMEDARGS);
    // Any interface ID other than IID_NULL is refused.
    DISPPARAMS plain{&one, nullptr, 1, 0};
    EXPECT_EQ(
        external_->Invoke(2, IID_IDispatch, 0, DISPATCH_METHOD, &plain, nullptr, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);
    // Identifiers outside 1 to 8 are unknown. 9 is among them because this object has no report
    // handler.
    for (const DISPID id : {0, 9, 10, -1}) {
        EXPECT_EQ(
            external_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &plain, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND)
            << id;
    }
    EXPECT_TRUE(calls_.empty());
}

// The report method takes text or a number and passes it on as UTF-8 text. The integer 5 arrives
// as "5".
TEST_F(ExternalTest, ReportMethodExistsOnlyForTestScripts) {
    Make(true);
    VARIANT text = Text(L"汀岚 ok");
    ASSERT_EQ(Call(L"nestoraTestReport", {text}), S_OK);
    ASSERT_EQ(Call(L"nestoraTestReport", {Integer(5)}), S_OK);
    VariantClear(&text);
    EXPECT_THAT(reports_, ElementsAre("汀岚 ok", "5"));
}

// After Detach, calls still answer S_OK but reach no handler. install is dropped, and the value
// method answers -1 even though value_ is 2.
TEST_F(ExternalTest, DetachedObjectReachesNothing) {
    external_->Detach();
    value_ = 2;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(L"install", {Integer(1)}), S_OK);
    EXPECT_EQ(Call(L"getusertype", {}, &result), S_OK);
    EXPECT_EQ(result.lVal, -1);
    EXPECT_TRUE(calls_.empty());
}

// A shortcut is a key the browser would act on: F5, several Ctrl letters, Alt with navigation
// keys, function keys, the menu key, browser keys and Ctrl+F4. Plain typing keys, bare modifiers,
// Alt+F4 and Alt+Space are not shortcuts.
TEST(BrowserShortcutTest, BrowserKeysAreKeptAndThePageKeepsPlainKeys) {
    const struct {
        UINT key;
        bool control;
        bool alt;
        bool shortcut;
    } cases[] = {
        {VK_F5, false, false, true},
        {'R', true, false, true},
        {'P', true, false, true},
        {'F', true, false, true},
        {'A', true, false, true},
        {'N', true, false, true},
        {VK_LEFT, false, true, true},
        {VK_HOME, false, true, true},
        {VK_F1, false, false, true},
        {VK_F12, false, false, true},
        {VK_F10, false, false, true},
        {VK_APPS, false, false, true},
        {VK_BROWSER_BACK, false, false, true},
        {VK_BROWSER_REFRESH, false, false, true},
        {VK_F4, true, false, true},
        {'A', false, false, false},
        {VK_TAB, false, false, false},
        {VK_SPACE, false, false, false},
        {VK_RETURN, false, false, false},
        {VK_BACK, false, false, false},
        {VK_CONTROL, true, false, false},
        {VK_MENU, false, true, false},
        {VK_F4, false, true, false},
        {VK_SPACE, false, true, false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(IsBrowserShortcut(each.key, each.control, each.alt), each.shortcut)
            << "key " << each.key << " control " << each.control << " alt " << each.alt;
    }
}

// The site is queried through IOleClientSite because the cast picks one IUnknown out of the
// several interfaces BrowserSite derives from.
TEST(BrowserSiteTest, DocumentHostGivesExternalNoMenuAndTheDialogFlags) {
    ComPtr<ExternalDispatch> external;
    external.Attach(new ExternalDispatch(kMethods, "getusertype", {}));
    ComPtr<BrowserSite> site;
    site.Attach(new BrowserSite(nullptr, external));
    ComPtr<IDocHostUIHandler> host;
    ASSERT_EQ(
        static_cast<IOleClientSite*>(site.Get())
            ->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(host.GetAddressOf())),
        S_OK);
    ComPtr<IDispatch> given;
    ASSERT_EQ(host->GetExternal(&given), S_OK);
    // GetExternal hands back the very object the site was given.
    EXPECT_EQ(given.Get(), static_cast<IDispatch*>(external.Get()));
    DOCHOSTUIINFO info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(host->GetHostInfo(&info), S_OK);
    // The host flags must be exactly these four, with no others added.
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO |
                                               DOCHOSTUIFLAG_THEME | DOCHOSTUIFLAG_DIALOG));
    POINT point{10, 10};
    EXPECT_EQ(host->ShowContextMenu(CONTEXT_MENU_DEFAULT, &point, nullptr, nullptr), S_OK)
        << "S_OK: the host has shown the menu, so the browser shows none";
    // After Detach the site has no external to give, so it answers S_FALSE.
    site->Detach();
    EXPECT_EQ(host->GetExternal(&given), S_FALSE);
}

// What the document does with a script error on the page depends on its host's answer: a
// handled command with a true result shows no dialog and lets the scripts run on.
TEST(BrowserSiteTest, ScriptErrorsShowNothingAndLeaveTheScriptsRunning) {
    ComPtr<BrowserSite> site;
    site.Attach(new BrowserSite(nullptr, nullptr));
    ComPtr<IOleCommandTarget> target;
    ASSERT_EQ(static_cast<IOleClientSite*>(site.Get())
                  ->QueryInterface(IID_IOleCommandTarget,
                                   reinterpret_cast<void**>(target.GetAddressOf())),
              S_OK);

    VARIANT in;
    VariantInit(&in);
    VARIANT out;
    VariantInit(&out);
    // For a script error, the host reports the command handled and sets the out value to
    // VARIANT_TRUE. The page's scripts then go on running and no dialog shows.
    EXPECT_EQ(target->Exec(&kDocumentHostCommandGroup, OLECMDID_SHOWSCRIPTERROR,
                           OLECMDEXECOPT_DODEFAULT, &in, &out),
              S_OK);
    EXPECT_EQ(out.vt, VT_BOOL);
    EXPECT_EQ(out.boolVal, VARIANT_TRUE);

    // Only the script-error command is marked supported and enabled. Any other command is left at
    // 0.
    OLECMD commands[] = {{OLECMDID_SHOWSCRIPTERROR, 0}, {OLECMDID_SHOWMESSAGE, 0}};
    EXPECT_EQ(target->QueryStatus(&kDocumentHostCommandGroup, 2, commands, nullptr), S_OK);
    EXPECT_EQ(commands[0].cmdf, static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED));
    EXPECT_EQ(commands[1].cmdf, 0u);

    // Everything else stays the document's own: its default handling runs.
    VariantClear(&out);
    EXPECT_EQ(target->Exec(&kDocumentHostCommandGroup, OLECMDID_SHOWMESSAGE,
                           OLECMDEXECOPT_DODEFAULT, nullptr, &out),
              OLECMDERR_E_NOTSUPPORTED);
    // The VARIANT was cleared just before, so VT_EMPTY here proves an unsupported command writes
    // nothing to it.
    EXPECT_EQ(out.vt, VT_EMPTY);
    // A null command group is not supported. A group the site does not know gives
    // OLECMDERR_E_UNKNOWNGROUP.
    EXPECT_EQ(
        target->Exec(nullptr, OLECMDID_SHOWSCRIPTERROR, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr),
        OLECMDERR_E_NOTSUPPORTED);
    EXPECT_EQ(target->Exec(&IID_IDispatch, OLECMDID_SHOWSCRIPTERROR, OLECMDEXECOPT_DODEFAULT,
                           nullptr, nullptr),
              OLECMDERR_E_UNKNOWNGROUP);
}

// --- the page's resources through the URL layer ---

TEST(ResourceUrlTest, NamesComeFromThePathOfTheScheme) {
    // Only the page host under the scheme gives a name. Scheme and host match in any case, the
    // query and fragment are dropped, and escapes are decoded to UTF-8. An empty path, another
    // host or another scheme gives nullopt.
    const struct {
        const wchar_t* url;
        std::optional<std::string> name;
    } cases[] = {
        {L"nestora://page/index.html", "index.html"},
        {L"NESTORA://Page/images/SPS.GIF", "images/SPS.GIF"},
        {L"nestora://page/js/jquery.min.js?v=1#top", "js/jquery.min.js"},
        {L"nestora://page/images/a%20b.gif", "images/a b.gif"},
        {L"nestora://page/%E6%B1%80.html", "汀.html"},
        {L"nestora://page/", std::nullopt},
        {L"nestora://other/index.html", std::nullopt},
        {L"http://page/index.html", std::nullopt},
        {L"res://nestora.exe/104", std::nullopt},
    };
    for (const auto& each : cases)
        EXPECT_EQ(ResourceNameOfUrl(each.url), each.name) << Narrow(each.url);
    // PageUrl goes the other way: it puts a plain name under the page host.
    EXPECT_EQ(PageUrl("index.html"), L"nestora://page/index.html");
}

class ResourceProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // URL monikers and the message loop in Read need an apartment-threaded COM. TearDown
        // resets the registration before CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        registration_ = ProtocolRegistration::Register(
            [this](std::string_view name) -> std::optional<std::string_view> {
                lookups_.emplace_back(name);
                if (name == "index.html")
                    return std::string_view("<html>page</html>");
                if (name == "images/dot.gif")
                    return std::string_view("GIF89a\0\1", 8);
                return std::nullopt;
            });
        ASSERT_TRUE(registration_);
    }
    void TearDown() override {
        registration_.reset();
        CoUninitialize();
    }

    // What the URL layer delivers for `url` when bound as the browser binds, asynchronously:
    // the content type and the bytes, or nothing when the binding fails.
    static std::optional<std::pair<std::string, std::string>> Read(const wchar_t* url) {
        ComPtr<IMoniker> moniker;
        ComPtr<IBindCtx> context;
        ComPtr<Reader> reader;
        reader.Attach(new Reader);
        // CreateAsyncBindCtx makes the Reader the callback for the binding. Its results arrive
        // only while the loop below dispatches messages.
        if (FAILED(CreateURLMonikerEx(nullptr, url, &moniker, URL_MK_UNIFORM)) ||
            FAILED(CreateAsyncBindCtx(0, reader.Get(), nullptr, &context)))
            return std::nullopt;
        ComPtr<IStream> stream;
        // An asynchronous bind may return before any data arrives, with no stream yet. A success
        // code only means the bind started.
        const HRESULT bound = moniker->BindToStorage(
            context.Get(), nullptr, IID_IStream, reinterpret_cast<void**>(stream.GetAddressOf()));
        if (FAILED(bound))
            return std::nullopt;
        MSG message;
        // Messages are pumped until OnStopBinding sets done, or until GetMessageW returns 0 or -1.
        while (!reader->done && GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        // If the loop ends without OnStopBinding, result is still E_PENDING, and that counts as a
        // failure.
        if (FAILED(reader->result))
            return std::nullopt;
        return std::make_pair(reader->type, reader->bytes);
    }

    // The browser's side of a binding, reduced to what it receives.
    struct Reader : ComObject<IBindStatusCallback> {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
            return Answer(iid, object, {{&IID_IUnknown, this}, {&IID_IBindStatusCallback, this}});
        }
        HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
        // The content type arrives as a progress notice of the MIME type status, with its text.
        HRESULT STDMETHODCALLTYPE OnProgress(ULONG, ULONG, ULONG status, LPCWSTR text) override {
            if (status == BINDSTATUS_MIMETYPEAVAILABLE && text)
                type = Narrow(text);
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT stopped, LPCWSTR) override {
            result = stopped;
            done = true;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO* info) override {
            *flags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_PULLDATA;
            const ULONG size = info->cbSize;
            std::memset(info, 0, size);
            info->cbSize = size;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*,
                                                  STGMEDIUM* medium) override {
            // With a 3-byte buffer each notice takes many reads, so the protocol's partial reads
            // are exercised. The loop stops on a failure such as E_PENDING, or when a read returns
            // nothing.
            char buffer[3];
            ULONG read = 0;
            while (medium && medium->tymed == TYMED_ISTREAM &&
                   SUCCEEDED(medium->pstm->Read(buffer, sizeof buffer, &read)) && read > 0)
                bytes.append(buffer, read);
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

        std::string type;
        std::string bytes;
        // E_PENDING until the binding stops, so a binding that never ends is read as failed.
        HRESULT result = E_PENDING;
        bool done = false;
    };

    std::unique_ptr<ProtocolRegistration> registration_;
    std::vector<std::string> lookups_;
};

// Each body arrives whole with its content type. The query and fragment never reach the lookup,
// and a name the lookup does not know fails the binding.
TEST_F(ResourceProtocolTest, ResourcesAreReadWholeAndMissingOnesFail) {
    using Delivered = std::pair<std::string, std::string>;
    EXPECT_EQ(Read(L"nestora://page/index.html"), Delivered("text/html", "<html>page</html>"));
    EXPECT_EQ(Read(L"nestora://page/images/dot.gif?x#y"),
              Delivered("image/gif", std::string("GIF89a\0\1", 8)));
    EXPECT_EQ(Read(L"nestora://page/images/none.gif"), std::nullopt);
    // Each name is looked up once, in the order it was read.
    EXPECT_THAT(lookups_, ElementsAre("index.html", "images/dot.gif", "images/none.gif"));
}

TEST_F(ResourceProtocolTest, RelativeReferencesResolveWithinThePage) {
    const struct {
        const wchar_t* relative;
        const wchar_t* combined;
    } cases[] = {
        {L"../images/sps.gif", L"nestora://page/images/sps.gif"},
        {L"more.css", L"nestora://page/css/more.css"},
        {L"/js/page.js", L"nestora://page/js/page.js"},
    };
    for (const auto& each : cases) {
        wchar_t combined[256];
        DWORD size = 0;
        // A reference is resolved against the stylesheet at css/style.css. "../" climbs to the
        // page root, a bare name stays in css, and a leading "/" starts at the root.
        ASSERT_EQ(CoInternetCombineUrl(L"nestora://page/css/style.css", each.relative, 0, combined,
                                       256, &size, 0),
                  S_OK);
        EXPECT_EQ(std::wstring(combined), each.combined) << Narrow(each.relative);
    }
}

TEST_F(ResourceProtocolTest, PageIsJudgedAsTheProgramFile) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    // The buffer is three times MAX_PATH because escaping can make the URL longer than the path.
    wchar_t expected[MAX_PATH * 3];
    DWORD expectedSize = MAX_PATH * 3;
    ASSERT_EQ(UrlCreateFromPathW(path, expected, &expectedSize, 0), S_OK);
    LPWSTR security = nullptr;
    ASSERT_EQ(CoInternetGetSecurityUrl(L"nestora://page/index.html", &security, PSU_DEFAULT, 0),
              S_OK);
    // The security URL of a page is the file URL of the running program, so the page is judged in
    // the local machine zone, as the check below shows.
    EXPECT_EQ(std::wstring(security), std::wstring(expected));
    CoTaskMemFree(security);

    ComPtr<IInternetSecurityManager> manager;
    ASSERT_EQ(CoInternetCreateSecurityManager(nullptr, &manager, 0), S_OK);
    DWORD zone = 99;
    ASSERT_EQ(manager->MapUrlToZone(L"nestora://page/index.html", &zone, 0), S_OK);
    EXPECT_EQ(zone, static_cast<DWORD>(URLZONE_LOCAL_MACHINE));
}

// Once the registration is gone, the scheme is no longer served, and the lookup is never called.
TEST_F(ResourceProtocolTest, LookupEndsWithTheRegistration) {
    registration_.reset();
    EXPECT_EQ(Read(L"nestora://page/index.html"), std::nullopt);
    EXPECT_TRUE(lookups_.empty());
}

}  // namespace
}  // namespace platform::html_window
