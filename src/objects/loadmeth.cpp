// objects/loadmeth.cpp - the method node loader (kinds 192 to 208); it loads no kind yet.
#include "objects/loader.h"

bool Loader_MethodNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out) {
  (void)kind;
  (void)bytecode;
  (void)name;
  (void)out;
  return false;
}
