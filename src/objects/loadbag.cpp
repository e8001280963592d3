// objects/loadbag.cpp - the bag node loader (kinds 128 to 151); it loads no kind yet.
#include "objects/loader.h"

bool Loader_BagNode(uint32_t kind, ByteCode& bytecode, const std::string& name, Object*& out) {
  (void)kind;
  (void)bytecode;
  (void)name;
  (void)out;
  return false;
}
