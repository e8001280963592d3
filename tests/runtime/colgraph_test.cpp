// A graph of cached derived columns over primary values: a change recalculates exactly its readers, level by level.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "events/depend.h"
#include "objects/definitions.h"
#include "persist/store.h"
#include "platform/setup.h"
#include "runtime/columns.h"
#include "runtime/seccol.h"
#include "type/recnocache.h"
#include "util/alarm.h"
#include "util/timer.h"

// One column of the graph: a primary one holds a value and an id per record;
// a derived one computes fn(operand) and logs its name and record.
struct GraphScript {
  std::string name;
  Column* operand = nullptr;                 // null: a primary column
  std::function<uint32_t(uint32_t)> fn;
  uint32_t level = 32;                       // from 32 up a derived value is cached
  std::map<uint32_t, uint32_t> values, ids;  // primary only: by record
  std::vector<std::string>* log = nullptr;
};

class GraphColumn : public TestColumn {
 public:
  GraphColumn(std::string name, Holder* domain, Holder* value) : TestColumn(name, domain, value) {}
  bool IsStatic() override { return script.operand == nullptr; }   // primaries are read afresh every time
  ColumnRunTime* NewRunTimeWith(const Object_Context& key) override;

  GraphScript script;
};

constexpr int kGraphKind = -1001;

template <>
class SecondaryColumn_Kind<kGraphKind> : public SecondaryColumn_Holders {
 public:
  SecondaryColumn_Kind(Column& column, const Object_Context& key)
      : SecondaryColumn_Holders(column, key), script_(&static_cast<GraphColumn&>(column).script) {}
  Recno_Ref ComputeValue(const Recno_Ref& record, ArgumentFrame* frames) {
    int32_t state = 1;
    return ComputeState(record, frames, state);
  }
  Recno_Ref ComputeState(const Recno_Ref& record, ArgumentFrame*, int32_t& state) {
    uint32_t n = record->NumberValue().ToNatural();
    state = 1;
    if (!script_->operand) {
      Depend_Read(script_->ids.at(n));
      return valueHolder_->MakeNumber(Number::FromNatural(script_->values.at(n)));
    }
    script_->log->push_back(script_->name + std::to_string(n));
    Stamp_Add(40);   // expensive enough to be kept
    Recno_Ref in = ColumnRunTime_Of(script_->operand, {})->GetValueState(record, nullptr, state);
    return valueHolder_->MakeNumber(Number::FromNatural(script_->fn(in->NumberValue().ToNatural())));
  }
  uint32_t ComputeLevel() { return script_->operand ? script_->level : 0; }
  void PassFlagsToOperands(uint32_t) {}

 private:
  GraphScript* script_;
};

ColumnRunTime* GraphColumn::NewRunTimeWith(const Object_Context& key) {
  return SecondaryColumn_NewRunTime<kGraphKind>(*this, key);
}

namespace {

// P and Q primary; A = P / 2 and B = A + 100 over it, C = 3 Q beside it; records 1..3.
class ColumnGraphTest : public EngineColumnTest {
 protected:
  void SetUp() override {
    EngineColumnTest::SetUp();
    for (uint32_t n = 1; n <= 3; ++n) {
      p_.script.values[n] = 2 * n;
      p_.script.ids[n] = Depend_NewPrimary(true);
      q_.script.values[n] = 10 * n;
      q_.script.ids[n] = Depend_NewPrimary(true);
    }
    Derive(a_, "A", &p_, 32, [](uint32_t p) { return p / 2; });
    Derive(b_, "B", &a_, 33, [](uint32_t a) { return a + 100; });
    Derive(c_, "C", &q_, 32, [](uint32_t q) { return 3 * q; });
    Track({&global_, &number_, &p_, &q_, &a_, &b_, &c_});
  }

  void Derive(GraphColumn& column, const char* name, Column* operand, uint32_t level,
              std::function<uint32_t(uint32_t)> fn) {
    column.script.name = name;
    column.script.operand = operand;
    column.script.level = level;
    column.script.fn = std::move(fn);
    column.script.log = &log_;
    column.operands = {operand};
  }
  Recno_Ref Num(uint32_t n) { return HolderOf(&number_)->MakeNumber(Number::FromNatural(n)); }
  uint32_t Value(GraphColumn& column, uint32_t n) {
    int32_t state = 0;
    Recno_Ref value = RunTime(&column)->GetValueState(Num(n), nullptr, state);
    return value ? value->NumberValue().ToNatural() : 0;
  }
  // Every derived value of every record, as "A1=1 ...".
  std::string All() {
    std::string out;
    for (GraphColumn* column : {&a_, &b_, &c_})
      for (uint32_t n = 1; n <= 3; ++n)
        out += column->script.name + std::to_string(n) + "=" + std::to_string(Value(*column, n)) + " ";
    return out;
  }
  void Change(uint32_t n, uint32_t value) {
    p_.script.values[n] = value;
    Depend_PrimaryChanged(p_.script.ids[n]);
  }
  static std::string Joined(const std::vector<std::string>& log) {
    std::string out;
    for (const std::string& entry : log) out += entry + " ";
    return out;
  }

  GlobalHolder global_{"#global"};
  NumberHolder number_{"#number"};
  GraphColumn p_{"p", &global_, &number_}, q_{"q", &global_, &number_};
  GraphColumn a_{"a", &global_, &number_}, b_{"b", &global_, &number_}, c_{"c", &global_, &number_};
  std::vector<std::string> log_;
};

TEST_F(ColumnGraphTest, AChangeRecalculatesExactlyItsRecordsReadersLevelByLevel) {
  EXPECT_EQ("A1=1 A2=2 A3=3 B1=101 B2=102 B3=103 C1=30 C2=60 C3=90 ", All());
  EXPECT_EQ(9u, log_.size());   // B's first computation finds A's entries already kept
  log_.clear();
  EXPECT_EQ("A1=1 A2=2 A3=3 B1=101 B2=102 B3=103 C1=30 C2=60 C3=90 ", All());
  EXPECT_EQ("", Joined(log_));   // all kept

  struct Step {
    const char* name;
    uint32_t record, value;
    const char* recalculated;
    const char* after;
  };
  const Step steps[] = {
      {"A moves: A then B of that record", 2, 8, "A2 B2 ", "A1=1 A2=4 A3=3 B1=101 B2=104 B3=103 C1=30 C2=60 C3=90 "},
      {"A stays: B is left alone", 2, 9, "A2 ", "A1=1 A2=4 A3=3 B1=101 B2=104 B3=103 C1=30 C2=60 C3=90 "},
      {"another record", 3, 0, "A3 B3 ", "A1=1 A2=4 A3=0 B1=101 B2=104 B3=100 C1=30 C2=60 C3=90 "},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    log_.clear();
    Change(s.record, s.value);
    int guard = 0;
    while (guard < 100 && Depend_Recalculate()) ++guard;
    EXPECT_LT(guard, 100);
    EXPECT_EQ(s.recalculated, Joined(log_));
    log_.clear();
    EXPECT_EQ(s.after, All());
    EXPECT_EQ("", Joined(log_));   // read back from the entries, nothing computed again
  }
}

}  // namespace
