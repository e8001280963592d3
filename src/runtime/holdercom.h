// runtime/holdercom.h - the holder communicators: values of every holder kind in protocol messages.
//
// Each holder run time owns one communicator, which writes and reads the
// values of its domain. Number, String, free, virtual and build values go
// through a move-to-front table per connection context (runtime/compress):
// a value among the last 255 distinct ones of its domain costs one byte.
// Global, Bool and natural values always travel whole.
//
// Full wire forms (naturals 4 bytes and Numbers 8 bytes, little-endian):
//
//   kind      full form                                   read failure
//   global    nothing                                     none
//   Bool      natural: 1 true, 2 false                    "BoolHolder - recno not identified"
//   natural   natural, not 0                              "ConstantHolder - recno not identified"
//   Number    signed 64-bit millionths, in range          "NumberHolder - recno not identified"
//   String    natural length (at most 32768), the bytes   "StringHolder - recno not identified"
//   free      Guid (four naturals), natural               "FreeHolder - recno not identified (3)"
//   virtual   descendant name block, nested value         "VirtualHolder - descendant not identified"
//   build     first part, second part                     "BuildHolder - recno not identified"
//
// Through the tables (compression on) a table kind writes the index byte, or
// 255 and its cache-miss form: a free value's Guid through the process-wide
// Guid table (1 byte, or 255 and 16 bytes) and its natural; a virtual value's
// descendant through the holder's descendant table (1 byte, or 255 and the
// name block) and the nested value through its own holder's table; a pair's
// parts each through their own holder's table.
//
//   the Number 1 sent twice:  FF 40 42 0F 00 00 00 00 00, then 00
//   A, B, A:                  FF <A>, FF <B>, 01
#pragma once

#include <cstdint>

#include "runtime/compress.h"
#include "type/recno.h"
#include "util/registry.h"
#include "util/rw.h"

class HolderRunTime_Base;

class HolderRunTime_Communicator : public Distinct {
 public:
  explicit HolderRunTime_Communicator(HolderRunTime_Base* runTime) : runTime_(runTime) {}

  HolderRunTime_Base* GetRunTime() const { return runTime_; }
  // The value (not null) in message form; the pooled copy returned holds one use for the caller.
  virtual Recno_Pooled* SendPooled(Compressable_Context* context, const Recno_Ref& value, Writable& writer) = 0;
  // A value in message form; one use for the caller, or null.
  virtual Recno_Pooled* ReceivePooled(Compressable_Context* context, Readable& reader) = 0;
  // The full wire form of a value (not null); by default its stored form.
  virtual void WriteValue(const Recno_Ref& value, Writable& writer);
  // A value from its full wire form, or null after the kind's message.
  virtual Recno_Ref ReadValue(Readable& reader) = 0;
  // Descendant indexes of a virtual holder; fatal for every other kind.
  virtual void SendDescendant(Compressable_Context* context, bool compress, uint32_t descendant, Writable& writer);
  virtual uint32_t ReceiveDescendant(Compressable_Context* context, bool compress, Readable& reader);
  virtual HolderRunTime_Communicator* GetFirstCommunicator() { return nullptr; }
  virtual HolderRunTime_Communicator* GetSecondCommunicator() { return nullptr; }
  virtual HolderRunTime_Communicator* GetDescendantCommunicator(uint32_t) { return nullptr; }
  // Once, after the run time stored the communicator.
  virtual void Initialize() {}
  // What message writers and readers call; they pass the compression flag set.
  virtual void Send(Compressable_Context* context, bool compress, const Recno_Ref& value, Writable& writer);
  virtual Recno_Ref Receive(Compressable_Context* context, bool compress, Readable& reader,
                            Recno_RebuildTable& cache);

 private:
  HolderRunTime_Base* runTime_;  // the run time served; not owned
};

// The communicator of a run time's kind (holderrt's NewCommunicator).
HolderRunTime_Communicator* HolderCommunicator_Make(HolderRunTime_Base* runTime);
