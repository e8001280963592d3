// Test helper: the run time of a test column whose value is computed at every read.
#pragma once

#include "objects/column.h"
#include "runtime/columnrt.h"
#include "runtime/holderrt.h"

// The common answers of such a run time: every value computed (state 1), no record found, level 1, the
// column's own value and domain holders; a test's run time gives GetValue only.
class TestValueRunTime : public ColumnRunTime {
 public:
  TestValueRunTime(Column& column, const Object_Context& key)
      : ColumnRunTime(column.GetName(), column, key),
        valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
        domainHolder_(ColumnRunTime_HolderRunTime(column.Domain())) {}

  Recno_Ref GetValueState(const Recno_Ref& record, ArgumentFrame* frames, int32_t& state) override {
    state = 1;
    return GetValue(record, frames);
  }
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t& flag) override {
    flag = 1;
    return nullptr;
  }
  uint32_t GetLevel() override { return 1; }
  void SetFlags(uint32_t) override {}
  HolderRunTime_Base* GetValueHolder() override { return valueHolder_; }
  HolderRunTime_Base* GetDomainHolder() override { return domainHolder_; }

 protected:
  HolderRunTime_Base* valueHolder_;
  HolderRunTime_Base* domainHolder_;
};
