// runtime/sysbinco_e.h - system functions of two arguments (-9, -10, -11, -69) and the null kind of the other sixty (-75).
//
// The argument is a record of the pair holder; its two components' payloads
// are the function's arguments, first component first. Kind -9 binds one
// implementation whatever the name, "LowFile::DirectoryExtend".
#pragma once

#include "runtime/sysunaco_e.h"

// The two-argument value column: the bound function at the pair's components.
template <class R, class A, class B, int M>
class SystemBinaryColumn_RunTime : public ValueColumn {
 public:
  static constexpr const char* kFile = "runtime/sysbinco_e";
  static constexpr int kGetValueLine = 207;
  static constexpr int kFindRecordLine = 210;

  SystemBinaryColumn_RunTime(Column& column, R (*function)(Operator_Param<A>, Operator_Param<B>))
      : ValueColumn(ColumnRunTime_HolderRunTime(column.Domain()), column.GetName(),
                    SystemFunction_ColumnOf(column).RefreshClass()),
        valueHolder_(ColumnRunTime_HolderRunTime(column.ValueHolder())),
        function_(function) {}

  HolderRunTime_Base* ValueHolder() const { return valueHolder_; }

 protected:
  // The pair holder delivers both components; a record that lacks one reads as null.
  Recno_Ref Compute(const Recno_Ref& record) override {
    Recno_Ref first = DomainHolder()->GetFirst(record);
    Recno_Ref second = DomainHolder()->GetSecond(record);
    if (!first || !second) return nullptr;
    return OperatorColumn_Result(valueHolder_,
                                 function_(OperatorColumn_Payload<A>(*first), OperatorColumn_Payload<B>(*second)));
  }

 private:
  HolderRunTime_Base* valueHolder_;
  R (*function_)(Operator_Param<A>, Operator_Param<B>);
};

template <int N>
  requires(SystemFunction_IsImplemented(N, kSystemFunction_Binary))
class SecondaryColumn_Kind<N>
    : public SystemFunction_ValueKind<SystemBinaryColumn_RunTime<typename SystemFunction_Types<N>::R,
                                                                 typename SystemFunction_FunctionOf<N>::A,
                                                                 typename SystemFunction_FunctionOf<N>::B, -1> > {
  using Base = SystemFunction_ValueKind<SystemBinaryColumn_RunTime<typename SystemFunction_Types<N>::R,
                                                                   typename SystemFunction_FunctionOf<N>::A,
                                                                   typename SystemFunction_FunctionOf<N>::B, -1> >;

 public:
  SecondaryColumn_Kind(Column& column, const Object_Context&)
      : Base(column, SystemFunction_Find<N>(SystemFunction_ColumnOf(column).SystemName())) {}
};

template <>
class SecondaryColumn_Kind<-75> : public SystemFunction_NullKind {
 public:
  using SystemFunction_NullKind::SystemFunction_NullKind;
  Recno_Ref FindRecord(const Recno_Ref&, uint8_t&) { Error_Raise(7, "runtime/sysbinco_e", 175); }
};

// "LowFile::DirectoryExtend": the directory and the name joined by one "/",
// put in only when the directory is not empty and does not end in one.
String SystemBinary_DirectoryExtend(const String& directory, const String& name);
