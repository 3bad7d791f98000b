// The program's version as its version record says: the record is read from the program's own
// bytes, so a copy whose record was rewritten (the demo's newer program) tells its own version.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace nestora {

// The file version "a.b.c.d" of the fixed record in a version resource, or "" without one.
std::string FileVersionOfRecord(std::span<const unsigned char> resource);

// What --version prints: the program's name and file version, its description and product
// version.
void PrintVersion(std::ostream& out);

}  // namespace nestora
