// Text for a Windows console. The program's text is UTF-8; a console shows what it is given in
// its output code page, which belongs to the user's console window and outlives the program,
// and Windows 7 counts a write to a UTF-8 console in characters rather than bytes, cutting
// Chinese text short. So the program writes to a console in UTF-16, with WriteConsoleW, and
// leaves the code page alone; to a file or a pipe it writes the UTF-8 bytes as they are.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace platform {

// The length of the longest start of `text` that ends with a whole UTF-8 sequence: a sequence
// cut off at the end is left for the next write (bytes that cannot start one count as whole).
std::size_t WholeUtf8Length(std::string_view text);

// A stream buffer that collects UTF-8 text and shows it on a console through WriteConsoleW at
// every flush (and whenever a few kilobytes have gathered).
class ConsoleStreamBuffer : public std::streambuf {
public:
    // `console` is a console output handle (HANDLE); it is not closed.
    explicit ConsoleStreamBuffer(void* console) : console_(console) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    bool WriteWholeSequences();

    void* console_;
    std::string pending_;
};

// Points std::cout and std::cerr, each where its C stream (stdout, stderr) is a console, at a
// ConsoleStreamBuffer of its own that lives for the rest of the process.
void WriteConsoleStreamsAsUtf16();

}  // namespace platform
