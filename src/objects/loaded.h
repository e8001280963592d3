// objects/loaded.h - the run's registry of the objects the nodes built.
//
// Every object a node builds is entered here and kept for the life of the
// run, which later makes their run times and deletes them at its end; a
// holder is also found by its name, the first holder of a name winning.
// Main thread only.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class Object;
class Holder;

// Appends the object to the run's list; a holder's name also enters the name map unless taken.
void Run_RegisterHolder(Object* object);
// Makes room for `objects` more objects, so that a load does not grow the list and the map step by step.
void Run_ReserveLoadedObjects(size_t objects);
// The registered objects in registration order.
const std::vector<Object*>& Run_GetLoadedObjects();
// The first holder registered under the name, or null.
Holder* Run_FindHolder(std::string_view name);
// Deletes every registered object, the last first, and empties the list and the map.
void Run_DeleteLoadedObjects();
