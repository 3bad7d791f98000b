// The demo pieces under Wine: each installer puts its files and registry values where a 32-bit
// installer's go, the uninstaller it leaves removes them (through a child that outlives it,
// waited for as the assistant waits), regsvr32 registers and unregisters the controls in the
// 32-bit registry view, and the stand-in key libraries answer through their entry points.
#include <gtest/gtest.h>
#include <windows.h>
// The process snapshot needs the definitions of windows.h.
#include <tlhelp32.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/windows-demo/demo_folders.h"
#include "demo/windows-demo/install_steps.h"

namespace windows_demo {
namespace {

namespace fs = std::filesystem;

// Class identifiers the password control and the signing control register under CLSID; the tests
// look them up in both registry views.
constexpr const wchar_t* kLockfernClsid = L"{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E}";
constexpr const wchar_t* kSigningClsid = L"{93363B01-B699-4100-8FFC-3EC580F4F653}";

// The build's folders, found from this test program in bin/.
fs::path BinFolder() {
    return fs::path(FolderOf(OwnPath()));
}
fs::path DownloadFolder() {
    // Installers are looked for beside bin/, under windows-demo/site/download of the same build.
    return BinFolder().parent_path() / L"windows-demo" / L"site" / L"download";
}
fs::path KeyLibraryFolder(const wchar_t* variant) {
    return BinFolder() / L"usbkey-testlibs" / variant;
}

// Runs a program, waits for it, then for every process that names it as parent, as the
// assistant waits for an uninstaller. The exit code of the program itself.
DWORD RunAndWaitForChildren(const std::wstring& commandLine) {
    // CreateProcessW may modify the command line, so it is given a writable copy with its null
    // terminator.
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start: " << fs::path(commandLine).string();
        // Returning a code no piece exits with makes every expectation of 0 fail as well as the
        // recorded failure.
        return 1000;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1000;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Each pass takes a fresh snapshot and repeats while any process still names the started one
    // as its parent; the uninstaller's /finish copy, for example, keeps this loop going until it
    // has removed the folder and ended.
    for (bool childRuns = true; childRuns;) {
        childRuns = false;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) {
            // Without a snapshot the wait stops here instead of looping forever.
            ADD_FAILURE() << "no process snapshot: " << GetLastError();
            break;
        }
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more && !childRuns;
             more = Process32NextW(snapshot, &entry)) {
            childRuns = entry.th32ParentProcessID == process.dwProcessId;
        }
        CloseHandle(snapshot);
    }
    return exitCode;
}

DWORD RunPiece(const fs::path& program, const std::wstring& arguments = L"") {
    // The program path is quoted because folders such as "Program Files (x86)" contain spaces;
    // with no arguments the trailing space changes nothing.
    return RunAndWaitForChildren(L"\"" + program.wstring() + L"\" " + arguments);
}

// A REG_SZ value read in the given view; empty when it is missing.
std::wstring ReadText(HKEY root, const std::wstring& subKey, const wchar_t* name, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return {};
    wchar_t value[MAX_PATH] = {};
    // The size leaves room for one terminator: 260 wide characters are 520 bytes, so 518 are
    // offered.
    DWORD bytes = sizeof value - sizeof(wchar_t);
    const LONG result = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value, &bytes);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? value : std::wstring();
}

bool KeyExists(HKEY root, const std::wstring& subKey, REGSAM view) {
    HKEY key = nullptr;
    // KEY_READ is enough to prove the key exists in that view; the handle is closed at once.
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The views differ only on 64-bit Windows, where this test runs.
constexpr REGSAM kView32 = KEY_WOW64_32KEY;
constexpr REGSAM kView64 = KEY_WOW64_64KEY;

std::wstring ClassServer(const wchar_t* clsid, REGSAM view) {
    // The default value of InprocServer32 holds the DLL path written by DllRegisterServer, so an
    // empty answer means the class is not registered in that view.
    return ReadText(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32",
                    nullptr, view);
}

// The fixed file version record "a.b.c.d" of a file; empty without one.
std::string FileVersion(const fs::path& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    // The vector may be empty when the size is 0; the check below returns before the data is used.
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* record = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&record), &length)) {
        return {};
    }
    return std::to_string(HIWORD(record->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(record->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(record->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(record->dwFileVersionLS));
}

TEST(WindowsDemoTest, FoldersAreThoseOf32BitProgramsOn64BitWindows) {
    // fs::equivalent compares the actual files, so differences of letter case or spelling of the
    // same folder do not matter.
    EXPECT_TRUE(fs::equivalent(SystemFolder32(), L"C:\\windows\\syswow64"));
    EXPECT_TRUE(fs::equivalent(ProgramFolder32(), L"C:\\Program Files (x86)"));
    EXPECT_TRUE(fs::equivalent(NativeProgramFolder(), L"C:\\Program Files"));
}

struct DriverCase {
    const wchar_t* installer;
    fs::path folder;
    const wchar_t* library;
};

TEST(WindowsDemoTest, DriverInstallersInstallAndTheirUninstallerRemovesTheFolder) {
    // Both builds of one installer share a folder; since each case uninstalls before the next, the
    // second starts from an empty place.
    const std::vector<DriverCase> cases = {
        {L"haitai_setup.exe", fs::path(ProgramFolder32()) / L"Haitai", L"SorvelWizard.dll"},
        {L"haitai_setup_xp.exe", fs::path(ProgramFolder32()) / L"Haitai", L"SorvelWizard.dll"},
        {L"jianshi_setup.exe", fs::path(ProgramFolder32()) / L"Jansh", L"SVDLL_Jansh.dll"},
        {L"feitian_setup.exe", fs::path(NativeProgramFolder()) / L"Feitian", L"FtBank.dll"},
    };
    for (const DriverCase& driver : cases) {
        SCOPED_TRACE(fs::path(driver.installer).string());
        // The demo installers' wmain takes no arguments, so the silent switch is passed only as a
        // real installer would get it.
        ASSERT_EQ(RunPiece(DownloadFolder() / driver.installer, L"/S"), 0u);
        const fs::path library = driver.folder / driver.library;
        ASSERT_TRUE(fs::exists(library));
        // DONT_RESOLVE_DLL_REFERENCES maps the file without running its entry point or loading its
        // imports, so this checks only that it is a loadable image.
        HMODULE loaded = LoadLibraryExW(library.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        EXPECT_TRUE(loaded) << "the maker's library is a real DLL";
        FreeLibrary(loaded);
        const fs::path uninstaller = driver.folder / L"uninstall.exe";
        ASSERT_TRUE(fs::exists(uninstaller));
        EXPECT_EQ(RunPiece(uninstaller), 0u);
        // The folder is already gone here because RunPiece also waited for the uninstaller's child
        // that removes it.
        EXPECT_FALSE(fs::exists(driver.folder));
    }
}

TEST(WindowsDemoTest, FeitianUninstallerDeletesTheVersionKeyTheItemIsDetectedBy) {
    // The installer records the version key the uninstaller later deletes through its plan's
    // RemoveMachineKey entry.
    ASSERT_EQ(RunPiece(DownloadFolder() / L"feitian_setup.exe", L"/quiet"), 0u);
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Feitian\\FtBank", kView32));
    EXPECT_EQ(RunPiece(fs::path(NativeProgramFolder()) / L"Feitian" / L"uninstall.exe"), 0u);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Feitian\\FtBank", kView32));
}

TEST(WindowsDemoTest, RegistryValuesGoToThe32BitView) {
    ASSERT_EQ(RunPiece(DownloadFolder() / L"feitian_setup.exe", L"/quiet"), 0u);
    ASSERT_EQ(RunPiece(DownloadFolder() / L"sign_runtime.exe", L"/S"), 0u);
    struct Value {
        const wchar_t* key;
        const wchar_t* version;
    };
    for (const Value& value : {Value{L"SOFTWARE\\Feitian\\FtBank", L"2.1.0.0"},
                               Value{L"SOFTWARE\\Qiventa\\SignRuntime", L"1.0.0.0"}}) {
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, value.key, L"Version", kView32), value.version);
        // Finding nothing in the 64-bit view shows the value did not go to the native view of
        // HKLM.
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, value.key, kView64));
    }
}

TEST(WindowsDemoTest, LockfernSetupRegistersTheControlAndItsUninstallerUndoesIt) {
    ASSERT_EQ(RunPiece(DownloadFolder() / L"lockfern_setup.exe", L"/S"), 0u);
    const fs::path controlFolder = fs::path(SystemFolder32()) / L"Qiventa" / L"Lockfern";
    const fs::path control = controlFolder / L"LockfernCtrl.dll";
    ASSERT_TRUE(fs::exists(control));
    // The version comes from the control's version record in its resources.
    EXPECT_EQ(FileVersion(control), "1.0.0.1");
    const std::wstring server = ClassServer(kLockfernClsid, kView32);
    ASSERT_FALSE(server.empty());
    EXPECT_TRUE(fs::equivalent(server, control));
    // The class must be absent from the 64-bit view, proving regsvr32 on the control wrote only to
    // the 32-bit one.
    EXPECT_EQ(ClassServer(kLockfernClsid, kView64), L"");
    // The programmatic identifier must point back to the same class, as DllRegisterServer writes
    // it.
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, L"Qiventa.Lockfern.1\\CLSID", nullptr, kView32),
              kLockfernClsid);

    const fs::path programFolder = fs::path(ProgramFolder32()) / L"Qiventa" / L"Lockfern";
    // The uninstaller unregisters the control with regsvr32 /u, removes the control folder, then
    // hands the removal of its own folder to its copy.
    EXPECT_EQ(RunPiece(programFolder / L"uninstall.exe"), 0u);
    EXPECT_EQ(ClassServer(kLockfernClsid, kView32), L"");
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Qiventa.Lockfern.1", kView32));
    EXPECT_FALSE(fs::exists(controlFolder));
    EXPECT_FALSE(fs::exists(programFolder));
}

// The signing control is downloaded and registered by the assistant itself, with regsvr32.
class SigningControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh copy in the 32-bit system folder, removed again in TearDown so
        // the next test starts the same way.
        control_ = fs::path(SystemFolder32()) / L"npvidera_svs_acx_tarvel.dll";
        fs::copy_file(DownloadFolder() / L"npvidera_svs_acx_tarvel.dll", control_,
                      fs::copy_options::overwrite_existing);
    }
    void TearDown() override { fs::remove(control_); }

    DWORD Regsvr32(const std::wstring& options) {
        // The DLL path is quoted so regsvr32 takes it as one argument.
        return RunAndWaitForChildren(L"regsvr32 " + options + L" \"" + control_.wstring() + L"\"");
    }

    fs::path control_;
};

TEST_F(SigningControlTest, Regsvr32RegistersAndUnregistersIt) {
    EXPECT_EQ(FileVersion(control_), "1.0.0.1");
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    EXPECT_TRUE(fs::equivalent(ClassServer(kSigningClsid, kView32), control_));
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kSigningClsid + L"\\ProgID",
                       nullptr, kView32),
              L"Videra.Signer.1");
    ASSERT_EQ(Regsvr32(L"/u /s"), 0u);
    // Unregistering removes the whole class key, not only its values.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kSigningClsid, kView32));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Videra.Signer.1", kView32));
}

TEST_F(SigningControlTest, UnregisteringKeepsAProgIdThatNamesAnotherClass) {
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    const std::wstring other = L"{00000000-0000-0000-0000-000000000001}";
    // Pointing the identifier at another class stands for another control taking it over;
    // DllUnregisterServer compares it with its own class and keeps it.
    ASSERT_TRUE(SetRegistryText(HKEY_CLASSES_ROOT, L"Videra.Signer.1\\CLSID", L"", other));
    ASSERT_EQ(Regsvr32(L"/u /s"), 0u);
    EXPECT_EQ(ClassServer(kSigningClsid, kView32), L"");
    // The identifier survives with the other class, while the control's own class is gone.
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, L"Videra.Signer.1\\CLSID", nullptr, kView32), other);
}

TEST(WindowsDemoTest, UninstallerRemovesNothingOutsideAnInstalledFolder) {
    const fs::path folder = fs::temp_directory_path() / L"not-installed";
    fs::create_directories(folder);
    // A bare copy of the uninstaller has no uninstall.ini beside it, so the plan it reads has no
    // product and it fails before removing anything.
    fs::copy_file(BinFolder().parent_path() / L"windows-demo" / L"pieces" / L"uninstall.exe",
                  folder / L"uninstall.exe", fs::copy_options::overwrite_existing);
    std::ofstream(folder / L"keep.txt") << "kept";
    // A non-zero exit is expected, and the file beside it must still be there.
    EXPECT_NE(RunPiece(folder / L"uninstall.exe"), 0u);
    EXPECT_TRUE(fs::exists(folder / L"keep.txt"));
    // The test cleans up its own folder, since the uninstaller left it.
    fs::remove_all(folder);
}

// The stand-in key libraries, called as the assistant calls the makers' libraries.
class KeyLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = fs::temp_directory_path() / L"key-settings.json";
        std::ofstream(settings_) << R"({"haitai": {"version": "3.1.0", "keys": [{"serial": "HT1"},
            {"serial": "HT2"}]}, "jianshi": {"version": "2.0"}, "feitian": {"version": "1.5"}})";
        // The libraries read the C runtime's copy of the environment, which _wputenv_s updates.
        ASSERT_EQ(_wputenv_s(L"NESTORA_KEY_LIBRARY_SETTINGS", settings_.c_str()), 0);
    }
    void TearDown() override {
        // Setting an empty value removes the variable from the C runtime's environment, so later
        // tests do not see the deleted file.
        _wputenv_s(L"NESTORA_KEY_LIBRARY_SETTINGS", L"");
        fs::remove(settings_);
    }

    fs::path settings_;
};

using TextCall = std::int32_t(__stdcall*)(char* buffer);
using CountCall = std::int32_t(__stdcall*)(std::int32_t* count);

template <typename Function>
Function EntryPoint(HMODULE module, const char* name) {
    // Going through void* turns the FARPROC into the wanted function pointer type in two steps.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST_F(KeyLibraryTest, EveryLibraryAnswersItsVersion) {
    struct Library {
        const wchar_t* file;
        const char* version;
    };
    // Both variants must answer the version, but only "full" exports GetKeySN, which the check
    // below ties to the variant name.
    for (const wchar_t* variant : {L"full", L"version-only"}) {
        for (const Library& library :
             {Library{L"SorvelWizard.dll", "3.1.0"}, Library{L"SVDLL_Jansh.dll", "2.0"},
              Library{L"FtBank.dll", "1.5"}}) {
            const fs::path path = KeyLibraryFolder(variant) / library.file;
            SCOPED_TRACE(path.string());
            HMODULE module = LoadLibraryW(path.c_str());
            ASSERT_TRUE(module);
            const auto getVersion = EntryPoint<TextCall>(module, "GetSoftwareVersion");
            ASSERT_TRUE(getVersion);
            char version[256] = {};
            // The entry points answer 1 on success and fill the caller's buffer.
            EXPECT_EQ(getVersion(version), 1);
            EXPECT_STREQ(version, library.version);
            EXPECT_EQ(GetProcAddress(module, "GetKeySN") != nullptr,
                      std::wstring(variant) == L"full");
            FreeLibrary(module);
        }
    }
}

TEST_F(KeyLibraryTest, FullLibraryListsThePluggedKeys) {
    HMODULE module = LoadLibraryW((KeyLibraryFolder(L"full") / L"SorvelWizard.dll").c_str());
    ASSERT_TRUE(module);
    const auto getKeyCount = EntryPoint<CountCall>(module, "GetKeyCount");
    const auto getKeySN = EntryPoint<TextCall>(module, "GetKeySN");
    ASSERT_TRUE(getKeyCount && getKeySN);
    std::int32_t count = 0;
    EXPECT_EQ(getKeyCount(&count), 1);
    EXPECT_EQ(count, 2);
    char serials[2048] = {};
    EXPECT_EQ(getKeySN(serials), 1);
    // The serials come as consecutive null-terminated strings; building both sides with an
    // explicit length of 8 keeps the embedded nulls in the comparison.
    EXPECT_EQ(std::string(serials, 8), std::string("HT1\0HT2\0", 8));
    FreeLibrary(module);
}

}  // namespace
}  // namespace windows_demo
