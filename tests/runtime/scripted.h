// A scripted operand column for the tests of composite column run times: it answers what its script says
// and records what reached it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "objects/definitions.h"
#include "runtime/columnrt.h"
#include "runtime/columns.h"
#include "runtime/seccol.h"
#include "util/timer.h"

struct ColumnScript {
  std::function<Recno_Ref(const Recno_Ref&)> value;                   // null: the null value
  std::function<Recno_Ref(const Recno_Ref&, uint8_t&)> find;          // null: no record, flag 1
  std::function<uint32_t()> levelOf;                                  // null: `level`
  int32_t state = 1;
  uint32_t level = 0;
  uint32_t cost = 0;              // units of work per value
  int asked = 0;                  // value requests, with or without state
  int levelAsked = 0;
  int found = 0;                  // reverse lookups
  ArgumentFrame* frames = nullptr;   // the frames of the last value request
  std::vector<uint32_t> masks;    // masks passed on to it, in order
};

class ColumnScript_Impl : public SecondaryColumn_Holders {
 public:
  ColumnScript_Impl(Column& column, const Object_Context& key, ColumnScript* script)
      : SecondaryColumn_Holders(column, key), script_(script) {}

  Recno_Ref GetValue(const Recno_Ref& record, ArgumentFrame* frames) {
    ++script_->asked;
    script_->frames = frames;
    Stamp_Add(script_->cost);
    return script_->value ? script_->value(record) : nullptr;
  }
  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) {
    state = script_->state;
    return GetValue(record, frames);
  }
  Recno_Ref FindRecord(const Recno_Ref& value, uint8_t& flag) {
    ++script_->found;
    if (script_->find) return script_->find(value, flag);
    flag = 1;
    return nullptr;
  }
  uint32_t GetLevel() {
    ++script_->levelAsked;
    return script_->levelOf ? script_->levelOf() : script_->level;
  }
  void PassFlags(uint32_t mask) { script_->masks.push_back(mask); }

 private:
  ColumnScript* script_;
};

// Runs in any context; static and never null as the test says.
class ScriptedColumn : public TestColumn {
 public:
  ScriptedColumn(std::string_view name, Holder* domain, Holder* value) : TestColumn(name, domain, value) {}

  bool IsStatic() override { return isStatic; }
  bool IsStaticValue() override { return isStatic; }
  bool NeverNull() override { return neverNull; }
  ColumnRunTime* NewRunTimeWith(const Object_Context& key) override {
    return new ColumnRunTime_Adaptor<ColumnScript_Impl>(*this, key, &script);
  }

  ColumnScript script;
  bool isStatic = false;
  bool neverNull = false;
};

// Forgets the run times of a definition in the activation queue and the
// preparation list, then deletes them.
inline void Release(Object* object) {
  Recursive_ActivateAll();
  Preparable_PrepareAll();
  DeleteRunTimes(object);
}

// Releases the run times of definitions local to a test body; declare it after the definitions.
class Owned {
 public:
  Owned(std::initializer_list<Object*> objects) : objects_(objects) {}
  ~Owned() {
    for (Object* object : objects_) Release(object);
  }

 private:
  std::vector<Object*> objects_;
};

