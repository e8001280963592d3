// objects/standins.h - what the method loader needs of the node table and the interface binder.
//
// Both belong to modules of this layer that are joined later; until then the
// tests define them.
#pragma once

#include <cstdint>

class Object;
class Holder;

// The object that node `index` built, or null.
Object* Loader_Object(uint32_t index);
// The holder bound as the interface class of that name so far, or null.
Holder* Interface_BoundHolder(const char* name);
