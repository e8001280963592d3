// objects/loadcol.cpp - the column node loader (kinds 64 to 111); it loads no kind yet.
#include "objects/loader.h"

bool Loader_ColumnNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out) {
  (void)kind;
  (void)bytecode;
  (void)name;
  (void)out;
  return false;
}
