// tools/tierwrite/tierwrite.h - builds bytecode files from a text description, for tests.
//
// The description is the input format that TierWrite_HelpText documents:
// header words, tier entries, interface checksums, nodes with typed operands
// and pool strings, plus the defects that malformed-file tests need. The
// tool computes the lengths, the counts, the positions and the checksum
// itself; its checksum is an independent bit-by-bit implementation, so a
// fixture does not share the reader's code.
#pragma once

#include <string>

// The file's bytes; false with "line N: ..." in `error` when the description is faulty.
bool TierWrite_Build(const std::string& description, std::string& bytes, std::string& error);
// Builds the file and writes it at `path`.
bool TierWrite_WriteFile(const std::string& description, const std::string& path, std::string& error);
// The program's usage text: its switches and the whole input format.
const char* TierWrite_HelpText();
