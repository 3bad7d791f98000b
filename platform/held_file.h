// A file held as it is between its verification and its use. The program runs elevated and
// downloads into a folder the user can write: a file that was verified there and is started
// or registered later could be swapped in between by any process of the user. While a
// HeldFile lives, no process, this one included, can write, replace, rename or delete the
// file, so what the program verified is what it starts, registers or copies.
//
// On Windows the file is open for reading without write or delete sharing: every attempt to
// change, replace, rename or delete it fails with a sharing violation, while reading it (an
// installer reads its own payload), loading it and starting it work as usual.
//
// Linux cannot keep a process of the same user from changing a file, so the sandbox holds a
// sealed copy in memory taken when the hold begins: reads through the HeldFile give those
// bytes, and a process started from the held path (CreateProcess, ShellExecute) runs that copy,
// whatever has happened to the file on disk since. Other readers of the path see the disk.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class FileSystem;

class HeldFile {
public:
    virtual ~HeldFile() = default;  // releases the file

    // The Windows path of the file: where it was held, or where MoveTo put it.
    virtual const std::string& Path() const = 0;

    // Reads the held bytes from the start, block by block; false on a read error.
    virtual bool Read(
        const std::function<void(const char* bytes, std::size_t count)>& consume) const = 0;

    // Renames the file to `path` (same volume), replacing a file there but not a folder; the
    // file stays held under its new name, with the bytes it was held with. False on failure:
    // the file keeps its name, and when what is there now differs from what was held, nothing
    // is held any more (Read fails).
    virtual bool MoveTo(std::string_view path) = 0;
};

// Holds the file at a Windows path; null (with the system's error in GetLastError) when it is
// missing, a folder, or open for writing or deleting by someone.
std::unique_ptr<HeldFile> HoldFile(FileSystem& files, std::string_view path);

}  // namespace platform
