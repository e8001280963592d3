// Test stand-ins for the node table and the interface binder that the method loader asks.
#pragma once

#include <cstdint>
#include <string>

class Object;
class Holder;

void FakeNodes_Set(uint32_t index, Object* object);   // what Loader_Object(index) answers
void FakeNodes_Clear();                               // every node and every binding forgotten
void FakeNodes_Bind(const std::string& interfaceName, Holder* holder);
