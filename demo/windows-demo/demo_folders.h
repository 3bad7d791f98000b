// Where the bank's 32-bit installers and controls put things. The demo pieces stand for those
// 32-bit pieces; whichever way they are built, they aim at the places a 32-bit process reaches
// on the Windows it runs on (SysWOW64, "Program Files (x86)" and the 32-bit registry view on
// 64-bit Windows), so that the assistant, which sees the system as the 32-bit original does,
// finds them.
#pragma once

#include <windows.h>

#include <string>

namespace windows_demo {

// The system folder of 32-bit programs: SysWOW64 on 64-bit Windows, System32 on 32-bit.
std::wstring SystemFolder32();
// The program folder of 32-bit programs: "Program Files (x86)" on 64-bit Windows.
std::wstring ProgramFolder32();
// The program folder of the Windows itself: "Program Files" on either kind.
std::wstring NativeProgramFolder();

// The registry view of 32-bit programs; the flag is ignored on 32-bit Windows.
constexpr REGSAM kRegistryView32 = KEY_WOW64_32KEY;

}  // namespace windows_demo
