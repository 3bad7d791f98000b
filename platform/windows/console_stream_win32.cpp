#include "platform/windows/console_stream_win32.h"

#include <io.h>

#include <cstdio>
#include <iostream>

#include "platform/windows/wide_text.h"

// After the platform headers: windows.h defines macros with the names of its calls.
#include <windows.h>

namespace platform {
namespace {

// Text gathered before it is written without a flush.
constexpr std::size_t kGatheredBytes = 4096;
// Older consoles refuse a write of much more than 64 KB; writes are cut well below that,
// never between the two halves of a surrogate pair.
constexpr std::size_t kMostUnitsPerWrite = 8192;

std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    return 1;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

bool WriteUnits(HANDLE console, const wchar_t* units, std::size_t count) {
    while (count > 0) {
        std::size_t part = count < kMostUnitsPerWrite ? count : kMostUnitsPerWrite;
        if (part < count && IS_HIGH_SURROGATE(units[part - 1]))
            --part;
        DWORD written = 0;
        if (!WriteConsoleW(console, units, static_cast<DWORD>(part), &written, nullptr) ||
            written == 0)
            return false;
        units += written;
        count -= written;
    }
    return true;
}

HANDLE ConsoleOf(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1)
        return nullptr;
    DWORD mode = 0;
    const auto console = reinterpret_cast<HANDLE>(handle);
    return GetConsoleMode(console, &mode) ? console : nullptr;
}

}  // namespace

std::size_t WholeUtf8Length(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if (IsContinuation(byte))
            continue;
        return back < SequenceLength(byte) ? size - back : size;
    }
    return size;
}

ConsoleStreamBuffer::int_type ConsoleStreamBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    pending_.push_back(traits_type::to_char_type(c));
    if (pending_.size() >= kGatheredBytes && !WriteWholeSequences())
        return traits_type::eof();
    return c;
}

std::streamsize ConsoleStreamBuffer::xsputn(const char* text, std::streamsize count) {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= kGatheredBytes && !WriteWholeSequences())
        return 0;
    return count;
}

int ConsoleStreamBuffer::sync() {
    return WriteWholeSequences() ? 0 : -1;
}

bool ConsoleStreamBuffer::WriteWholeSequences() {
    const std::size_t whole = WholeUtf8Length(pending_);
    const std::wstring units = ToWide(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    return WriteUnits(static_cast<HANDLE>(console_), units.data(), units.size());
}

void WriteConsoleStreamsAsUtf16() {
    // The buffers stay for the rest of the process: the streams flush into them at its end.
    if (HANDLE console = ConsoleOf(stdout))
        std::cout.rdbuf(new ConsoleStreamBuffer(console));
    if (HANDLE console = ConsoleOf(stderr))
        std::cerr.rdbuf(new ConsoleStreamBuffer(console));
}

}  // namespace platform
