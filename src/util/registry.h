// util/registry.h - root classes that let loaded objects join fixed phases of
// the run or be found by name or by number, and the sleeps.
//
// The run module knows none of the objects: Preparables are prepared once
// after loading, Recursive run times (which may refer to each other in
// cycles) are activated from a queue that may grow while it is processed,
// Startables are started whenever a start pass was requested, and Namables
// are found by their name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/fastmem.h"

class Object;

// The polymorphic root of the runtime's classes.
class Distinct {
 public:
  virtual ~Distinct() = default;
};

// Deletes through the virtual destructor; nothing for null.
void Distinct_Delete(Distinct* object);

// Root of the objects that carry a serial or a registered number.
class Identifiable {
 public:
  virtual ~Identifiable() = default;
};

constexpr uint32_t kConvertable_Category = 86;  // main pool: the number maps

// The number part of an object that others find again by its number. Each T
// has one process-wide ordered map; the first object of a number is the one
// found. The map holds the base part and casts only on lookup, when the
// object is complete.
template <typename T>
class Convertable : public Identifiable {
 public:
  explicit Convertable(uint32_t number) : number_(number) { Table().emplace(number, this); }
  ~Convertable() override {
    auto entry = Table().find(number_);
    // A later object of the same number was never entered: it must not remove the first.
    if (entry != Table().end() && entry->second == this) Table().erase(entry);
  }
  Convertable(const Convertable&) = delete;
  Convertable& operator=(const Convertable&) = delete;

  uint32_t Number() const { return number_; }
  // The object registered under the number, or null.
  static T* Find(uint32_t number) {
    auto entry = Table().find(number);
    return entry == Table().end() ? nullptr : static_cast<T*>(entry->second);
  }

 private:
  using Map = std::map<uint32_t, Convertable*, std::less<uint32_t>,
                       FastAllocator<std::pair<const uint32_t, Convertable*>, 100, kConvertable_Category>>;
  static Map& Table() {
    static Map* table = new Map;  // never destroyed: objects may outlive static destruction
    return *table;
  }
  uint32_t number_;
};

class Preparable {
 public:
  Preparable();
  virtual void Prepare() = 0;

 protected:
  ~Preparable() = default;
};

// Prepares every registered object once, in registration order, including
// those registered during the pass; then forgets them all.
void Preparable_PrepareAll();

using Recursive_Arguments = std::vector<const void*, FastAllocator<const void*, 400, kFastMemory_NoCategory>>;

class Recursive {
 public:
  Recursive() : activationFlags_(0) {}
  // Leaves the queue when it goes before its activation.
  virtual ~Recursive();
  virtual void Activate(Object* definition, const Recursive_Arguments& arguments) = 0;

  // True when any of the bits was set already; otherwise sets them.
  bool TestAndSet(uint32_t bits);
  static void Enqueue(Recursive* object, Object* definition, const Recursive_Arguments& arguments);

 private:
  uint32_t activationFlags_;
};

// Activates the queue, pass after pass, until a pass enqueues nothing.
void Recursive_ActivateAll();

class Startable {
 public:
  Startable();
  virtual ~Startable();
  virtual void Start() = 0;
};

void Startable_RequestStart();
// When a pass was requested, starts every registered object in address order.
void Startable_StartAll();

// Registers every object of T (which derives from Namable<T>) under a name
// while it lives. Several objects may share a name; the one registered first
// is found.
template <typename T>
class Namable {
 public:
  explicit Namable(std::string_view name) : entry_(Table().emplace(std::string(name), this)) {}
  Namable(const Namable&) = delete;
  Namable& operator=(const Namable&) = delete;

  const std::string& Name() const { return entry_->first; }
  static T* FindByName(std::string_view name) {
    auto found = Table().lower_bound(name);
    return found == Table().end() || found->first != name ? nullptr : static_cast<T*>(found->second);
  }

 protected:
  ~Namable() { Table().erase(entry_); }

 private:
  // A multimap keeps equal names in insertion order; lower_bound gives the first.
  using NameTable = std::multimap<std::string, Namable*, std::less<>>;
  static NameTable& Table() {
    static NameTable* table = new NameTable;
    return *table;
  }
  typename NameTable::iterator entry_;
};

void Sleep_Second();
void Sleep_Millisecond();
