// runtime/holdercom.cpp - the communicators of the eight holder kinds.
#include "runtime/holdercom.h"

#include <memory>
#include <string>
#include <vector>

#include "error/errors.h"
#include "objects/clients.h"
#include "persist/guid.h"
#include "runtime/holderrt.h"
#include "runtime/virtuaho.h"
#include "type/strings_.h"

// --- the interface's defaults -----------------------------------------------------

void HolderRunTime_Communicator::WriteValue(const Recno_Ref& value, Writable& writer) { value->Write(writer); }

// The defaults for kinds without descendants: asking one of them to name a descendant is a fatal
// error. The virtual kind overrides both directions.
void HolderRunTime_Communicator::SendDescendant(Compressable_Context*, bool, uint32_t, Writable&) {
  Error_Raise(7, "runtime/holderrt", __LINE__);
}

uint32_t HolderRunTime_Communicator::ReceiveDescendant(Compressable_Context*, bool, Readable&) {
  Error_Raise(7, "runtime/holderrt", __LINE__);
}

// Nothing in the stream tells the two forms apart, so both ends must use the same compress flag.
// The plain form touches no table.
void HolderRunTime_Communicator::Send(Compressable_Context* context, bool compress, const Recno_Ref& value,
                                      Writable& writer) {
  if (!compress) {
    WriteValue(value, writer);
    return;
  }
  // SendPooled hands back one use of the copy, which is dropped here once the bytes are written. A
  // table that kept the copy has a use of its own.
  Recno_Pooled::Release(SendPooled(context, value, writer), runTime_, context->Arena());
}

// The cache maps pooled copies to the values rebuilt from them, so a copy that occurs again in one
// message can share its value.
Recno_Ref HolderRunTime_Communicator::Receive(Compressable_Context* context, bool compress, Readable& reader,
                                              Recno_RebuildTable& cache) {
  if (!compress) return ReadValue(reader);
  Recno_Pooled* copy = ReceivePooled(context, reader);
  if (!copy) {
    Log_Warning("CommunicableHolder: cannot ReadUncompress recno");
    return nullptr;
  }
  Recno_Ref value = Recno_Pooled::ToRecno(copy, runTime_, cache);
  // A copy no table holds is freed now; its address may come back for
  // another copy of the same message, which must not find this value.
  if (copy->UseCount() == 1) cache.erase(copy);
  // Released last: the rebuild and the use count test above still read the copy, and this may free
  // it.
  Recno_Pooled::Release(copy, runTime_, context->Arena());
  return value;
}

namespace {

// --- the kinds that always travel whole ---------------------------------------------

// Global, Bool and natural values: no table, the full form whatever the flag.
class WholeCommunicator : public HolderRunTime_Communicator {
 public:
  using HolderRunTime_Communicator::HolderRunTime_Communicator;

  // There is no table here, but a pair or a virtual value holding this one as a part needs a
  // pooled copy for its own entry.
  Recno_Pooled* SendPooled(Compressable_Context* context, const Recno_Ref& value, Writable& writer) override {
    WriteValue(value, writer);
    return Pooled(context, value);
  }
  // Builds the value first and copies it, so the kind's checks in ReadValue cover this road too. A
  // failed read gives null.
  Recno_Pooled* ReceivePooled(Compressable_Context* context, Readable& reader) override {
    Recno_Ref value = ReadValue(reader);
    return value ? Pooled(context, value) : nullptr;
  }
  // The bytes are the same with and without compression, so the pooled copy that the base class
  // would make and release is skipped.
  void Send(Compressable_Context*, bool, const Recno_Ref& value, Writable& writer) override {
    WriteValue(value, writer);
  }
  Recno_Ref Receive(Compressable_Context*, bool, Readable& reader, Recno_RebuildTable&) override {
    return ReadValue(reader);
  }

 protected:
  // Makes a new copy in the context's arena; its one use goes to the caller.
  virtual Recno_Pooled* Pooled(Compressable_Context* context, const Recno_Ref& value) = 0;
};

// The holder has a single value, so nothing is written, and a read takes no bytes from the stream
// and returns the run time's own global record.
class GlobalHolder_Communicator : public WholeCommunicator {
 public:
  using WholeCommunicator::WholeCommunicator;
  void WriteValue(const Recno_Ref&, Writable&) override {}
  Recno_Ref ReadValue(Readable&) override { return GetRunTime()->GetGlobal(); }

 protected:
  Recno_Pooled* Pooled(Compressable_Context* context, const Recno_Ref& value) override {
    return Recno_Pooled::CreateGlobal(context->Arena(), value->Hash());
  }
};

class BoolHolder_Communicator : public WholeCommunicator {
 public:
  using WholeCommunicator::WholeCommunicator;
  // True travels as 1 and false as 2, which leaves 0 free to be refused by ReadValue.
  void WriteValue(const Recno_Ref& value, Writable& writer) override { writer.WriteNatural(value->BoolValue() ? 1 : 2); }
  Recno_Ref ReadValue(Readable& reader) override {
    uint32_t natural = reader.ReadNatural();
    // The reader's state is tested along with the number: a 0, a 3 or a cut stream all give null.
    if (!reader.IsOk() || (natural != 1 && natural != 2)) {
      Log_Warning("BoolHolder - recno not identified");
      return nullptr;
    }
    return GetRunTime()->MakeBool(natural == 1);
  }

 protected:
  Recno_Pooled* Pooled(Compressable_Context* context, const Recno_Ref& value) override {
    return Recno_Pooled::CreateBool(context->Arena(), value->BoolValue(), value->Hash());
  }
};

class ConstantHolder_Communicator : public WholeCommunicator {
 public:
  using WholeCommunicator::WholeCommunicator;
  void WriteValue(const Recno_Ref& value, Writable& writer) override { writer.WriteNatural(value->ConstantValue()); }
  Recno_Ref ReadValue(Readable& reader) override {
    uint32_t natural = reader.ReadNatural();
    // Number 0 stands for no value in this kind, so it is refused like a failed read.
    if (!reader.IsOk() || natural == 0) {
      Log_Warning("ConstantHolder - recno not identified");
      return nullptr;
    }
    return GetRunTime()->MakeNatural(natural);
  }

 protected:
  Recno_Pooled* Pooled(Compressable_Context* context, const Recno_Ref& value) override {
    return Recno_Pooled::CreateConstant(context->Arena(), value->ConstantValue(), value->Hash());
  }
};

// --- the table kinds ----------------------------------------------------------------

// The base of the kinds whose values go through a table. A table entry holds
// one use of a pooled copy, never a value object: a lookup compares hashes first.
class CommunicableHolder : public HolderRunTime_Communicator,
                           public Compressable_Generic<Recno_Pooled*, Recno_Pooled*, Recno_Ref> {
 public:
  using HolderRunTime_Communicator::HolderRunTime_Communicator;

  // Looks the value up in the context's table. On a miss the kind's WriteFull writes the full form
  // and returns the copy that becomes the entry.
  Recno_Pooled* SendPooled(Compressable_Context* context, const Recno_Ref& value, Writable& writer) override {
    return WriteValueTo(context, value, writer);
  }
  Recno_Pooled* ReceivePooled(Compressable_Context* context, Readable& reader) override {
    // The nullptr is the result for a failed read, which Receive and the enclosing kinds test for.
    return ReadValueFrom(context, reader, nullptr);
  }

  bool Equal(Recno_Pooled* const& entry, const Recno_Ref& key) override { return Recno_Pooled::Matches(entry, *key); }
  // Ends the table's use of an entry. Uses are counted, so a copy that is also a part of some
  // pair's entry lives on until that entry goes as well.
  void ReleaseReadValue(Compressable_Context* context, Recno_Pooled* copy) override {
    Recno_Pooled::Release(copy, GetRunTime(), context->Arena());
  }
  void ReleaseWriteValue(Compressable_Context* context, Recno_Pooled* copy) override {
    Recno_Pooled::Release(copy, GetRunTime(), context->Arena());
  }
  Recno_Pooled* ReadFull(Compressable_Context* context, Readable& reader) override {
    Recno_Pooled* copy = ReadFullForm(context, reader);
    // Comes after the kind's own message, so one failed value leaves two lines in the log.
    if (!copy) Log_Warning("CommunicableHolder: ReceiveRecno2 not successful");
    return copy;
  }
  // The table and the caller each need a use: the caller releases its own as soon as the value is
  // rebuilt or sent.
  void HoldReadValue(Compressable_Context*, Recno_Pooled* copy) override { Recno_Pooled::AddRef(copy); }
  void HoldWriteValue(Compressable_Context*, Recno_Pooled* copy) override { Recno_Pooled::AddRef(copy); }

 protected:
  // The cache-miss form read into a new copy (use count 1); null after the kind's message.
  virtual Recno_Pooled* ReadFullForm(Compressable_Context* context, Readable& reader) = 0;
};

class NumberHolder_Communicator : public CommunicableHolder {
 public:
  using CommunicableHolder::CommunicableHolder;
  void WriteValue(const Recno_Ref& value, Writable& writer) override { value->NumberValue().Write(writer); }
  Recno_Ref ReadValue(Readable& reader) override {
    Number number;
    if (!Read(reader, number)) return nullptr;
    return GetRunTime()->MakeNumber(number);
  }
  // The full form is the same as the uncompressed one. The copy keeps the value's hash, because
  // table lookups compare hashes first.
  Recno_Pooled* WriteFull(Compressable_Context* context, const Recno_Ref& value, Writable& writer) override {
    WriteValue(value, writer);
    return Recno_Pooled::CreateNumber(context->Arena(), value->NumberValue(), value->Hash());
  }

 protected:
  Recno_Pooled* ReadFullForm(Compressable_Context* context, Readable& reader) override {
    Number number;
    if (!Read(reader, number)) return nullptr;
    // The hash is given as 0, since no value object exists yet that could supply one.
    return Recno_Pooled::CreateNumber(context->Arena(), number, 0);
  }

 private:
  // The null Number and values out of range fail the reader.
  static bool Read(Readable& reader, Number& number) {
    number.Read(reader);
    if (reader.IsOk()) return true;
    Log_Warning("NumberHolder - recno not identified");
    return false;
  }
};

class StringHolder_Communicator : public CommunicableHolder {
 public:
  using CommunicableHolder::CommunicableHolder;
  void WriteValue(const Recno_Ref& value, Writable& writer) override { value->StringValue().Write(writer); }
  Recno_Ref ReadValue(Readable& reader) override {
    String text;
    if (!Read(reader, text)) return nullptr;
    return GetRunTime()->MakeString(text);
  }
  Recno_Pooled* WriteFull(Compressable_Context* context, const Recno_Ref& value, Writable& writer) override {
    // Fetched once, so the stream and the pooled copy get the same text.
    String text = value->StringValue();
    text.Write(writer);
    return Recno_Pooled::CreateString(context->Arena(), text, value->Hash());
  }

 protected:
  Recno_Pooled* ReadFullForm(Compressable_Context* context, Readable& reader) override {
    String text;
    if (!Read(reader, text)) return nullptr;
    return Recno_Pooled::CreateString(context->Arena(), text, 0);
  }

 private:
  // A length beyond 32768 bytes or beyond the stream fails it before anything is allocated.
  static bool Read(Readable& reader, String& text) {
    // Each step runs only while the reader is good, so any failure falls through to the one
    // message at the end. With 60 bytes left, a length of 100 fails here, before ReadBody is
    // called.
    uint32_t length = reader.ReadNatural();
    if (reader.IsOk() && (length > MAXSTRINGLENGTH || length > reader.Remaining())) reader.SetFailed();
    if (reader.IsOk()) String::ReadBody(length, reader, text);
    if (reader.IsOk()) return true;
    Log_Warning("StringHolder - recno not identified");
    return false;
  }
};

// The Guids of free values, one table per context and direction for every
// free holder together; it lives while a free-holder communicator does.
class FreeHolder_GuidCommunicator : public Compressable_Simple<uint32_t, uint32_t> {
 public:
  // Ids are interned, so comparing two numbers is enough to compare two Guids.
  bool Equal(const uint32_t& entry, const uint32_t& key) override { return entry == key; }
  // Entries are plain numbers that own nothing, so the release and hold methods have no work to
  // do.
  void ReleaseReadValue(Compressable_Context*, uint32_t) override {}
  void ReleaseWriteValue(Compressable_Context*, uint32_t) override {}
  uint32_t WriteFull(Compressable_Context*, const uint32_t& guid, Writable& writer) override {
    // Writes the Guid itself, not the id, as an id means nothing outside its own data file.
    Guid_Write(guid, writer);
    return guid;
  }
  // A null Guid or a cut stream is the id 0, which still takes its place.
  uint32_t ReadFull(Compressable_Context*, Readable& reader) override {
    uint32_t guid = Guid_Read(reader);
    return reader.IsOk() ? guid : 0;
  }
  void HoldReadValue(Compressable_Context*, uint32_t) override {}
  void HoldWriteValue(Compressable_Context*, uint32_t) override {}
};

// The communicator exists exactly while users is above 0: the first free-holder communicator makes
// it and the last one to go removes it.
struct GuidShare {
  std::unique_ptr<FreeHolder_GuidCommunicator> communicator;
  uint32_t users = 0;  // free-holder communicators alive
};
GuidShare& guidShare() {
  // Allocated once and not deleted, so communicators destroyed while the program exits still find
  // it, whatever the order of static destruction.
  static GuidShare* share = new GuidShare;
  return *share;
}

class FreeHolder_Communicator : public CommunicableHolder {
 public:
  explicit FreeHolder_Communicator(HolderRunTime_Base* runTime) : CommunicableHolder(runTime) {
    GuidShare& share = guidShare();
    if (share.users++ == 0) share.communicator = std::make_unique<FreeHolder_GuidCommunicator>();
  }
  ~FreeHolder_Communicator() override {
    GuidShare& share = guidShare();
    if (--share.users == 0) share.communicator.reset();
  }

  // The uncompressed form repeats the whole Guid with each value and leaves the shared table
  // alone.
  void WriteValue(const Recno_Ref& value, Writable& writer) override {
    Guid_Write(value->FreeGuid(), writer);
    writer.WriteNatural(value->FreeNatural());
  }
  Recno_Ref ReadValue(Readable& reader) override {
    uint32_t guid = Guid_Read(reader);
    uint32_t natural = reader.ReadNatural();
    // One test covers both reads, as a failure of the first is still visible after the second.
    if (!reader.IsOk()) {
      Log_Warning("FreeHolder - recno not identified (3)");
      return nullptr;
    }
    return GetRunTime()->MakeFree(guid, natural);
  }
  // Two tables work together here: a record new to the value table can still have a known Guid. Of
  // ten new records from one run, the first sends the Guid in full and the others can refer to it.
  // The Guid goes before the number, as ReadFullForm expects.
  Recno_Pooled* WriteFull(Compressable_Context* context, const Recno_Ref& value, Writable& writer) override {
    guidShare().communicator->WriteValueTo(context, value->FreeGuid(), writer);
    writer.WriteNatural(value->FreeNatural());
    return Recno_Pooled::CreateFree(context->Arena(), value->FreeGuid(), value->FreeNatural(), value->Hash());
  }

 protected:
  Recno_Pooled* ReadFullForm(Compressable_Context* context, Readable& reader) override {
    uint32_t guid = guidShare().communicator->ReadValueFrom(context, reader, 0);
    // Id 0 means either a null Guid or a cut stream (see ReadFull), so no received copy is made
    // without a Guid.
    if (guid == 0) {
      Log_Warning("FreeHolder / ReceiveRecno2: cannot read guid");
      return nullptr;
    }
    uint32_t natural = reader.ReadNatural();
    if (!reader.IsOk()) {
      Log_Warning("FreeHolder - recno not identified (3)");
      return nullptr;
    }
    return Recno_Pooled::CreateFree(context->Arena(), guid, natural, 0);
  }
};

// Declared early because the table below points to its owner, while the owner holds the table as a
// member. The two methods that use the owner are therefore defined after both classes.
class VirtualHolder_Communicator;

// The descendants of one virtual holder by context and direction; an entry
// is the descendant number + 1, 0 for a name this bytecode does not know.
class VirtualHolder_CompressableDescendant : public Compressable_Simple<uint32_t, uint32_t> {
 public:
  explicit VirtualHolder_CompressableDescendant(VirtualHolder_Communicator* owner) : owner_(owner) {}
  bool Equal(const uint32_t& entry, const uint32_t& key) override { return entry == key; }
  void ReleaseReadValue(Compressable_Context*, uint32_t) override {}
  void ReleaseWriteValue(Compressable_Context*, uint32_t) override {}
  uint32_t WriteFull(Compressable_Context*, const uint32_t& entry, Writable& writer) override;
  uint32_t ReadFull(Compressable_Context*, Readable& reader) override;
  void HoldReadValue(Compressable_Context*, uint32_t) override {}
  void HoldWriteValue(Compressable_Context*, uint32_t) override {}

 private:
  // The owner contains this object, so the pointer stays valid for the object's whole life.
  VirtualHolder_Communicator* owner_;
};

// Sends a value as its descendant followed by the nested value, which the descendant's own
// communicator handles. Descendants travel by name, because their numbers belong to one side's
// bytecode. Inside this class an entry is the number + 1, so descendant 0 is entry 1 and entry 0
// can mean not found.
class VirtualHolder_Communicator : public CommunicableHolder {
 public:
  // The table gets the address of an object still under construction; its constructor may store
  // the pointer but not use it.
  VirtualHolder_Communicator(HolderRunTime_Base* runTime, VirtualHolder_RunTime& virtuals)
      : CommunicableHolder(runTime), virtuals_(virtuals), descendantCache_(this) {}

  // Descendant communicators are taken now, after the run time stored this
  // one: a descendant that leads back to this holder finds it.
  void Initialize() override {
    // Pushed in rising order, so the index in descendants_ is the descendant number. Until this
    // has run the list is empty, and sending any value is fatal.
    uint32_t count = virtuals_.DescendantCount();
    for (uint32_t number = 0; number < count; ++number)
      descendants_.push_back(GetRunTime()->GetDescendantHolder(number)->GetCommunicator());
  }
  HolderRunTime_Communicator* GetDescendantCommunicator(uint32_t number) override {
    // Null for a number past the list, unlike the sending methods, which raise an error.
    return number < descendants_.size() ? descendants_[number] : nullptr;
  }

  void WriteValue(const Recno_Ref& value, Writable& writer) override {
    uint32_t number = Writable_Number(value);
    WriteName(number, writer);
    // The nested value follows the name directly, and ReadValue picks its reader by that name.
    descendants_[number]->WriteValue(value->Nested(), writer);
  }
  Recno_Ref ReadValue(Readable& reader) override {
    uint32_t entry = ReadUncompressedDescendant(reader);
    if (entry == 0) {
      Log_Warning("VirtualHolder - descendant not identified");
      return nullptr;
    }
    // The entry is one above the index: entry 3 reads with descendants_[2].
    Recno_Ref nested = descendants_[entry - 1]->ReadValue(reader);
    if (!nested) {
      Log_Warning("VirtualHolder - recno not identified (4)");
      return nullptr;
    }
    return GetRunTime()->MakeDescendant(entry - 1, nested);
  }
  Recno_Pooled* WriteFull(Compressable_Context* context, const Recno_Ref& value, Writable& writer) override {
    uint32_t number = Writable_Number(value);
    // The descendant has its own table, so a new value of a descendant already sent need not
    // repeat the name.
    descendantCache_.WriteValueTo(context, number + 1, writer);
    Recno_Pooled* nested = descendants_[number]->SendPooled(context, value->Nested(), writer);
    // The new copy takes over the use of nested that SendPooled returned, so nested is not
    // released here.
    return Recno_Pooled::CreateVirtual(context->Arena(), number, nested, value->Hash());
  }
  void SendDescendant(Compressable_Context* context, bool compress, uint32_t number, Writable& writer) override {
    // The number comes straight from the caller here, not through Writable_Number, so it needs its
    // own range test.
    if (number >= descendants_.size()) Error_Raise(7, "runtime/virtuaho", __LINE__);
    if (compress) descendantCache_.WriteValueTo(context, number + 1, writer);
    else WriteName(number, writer);
  }
  uint32_t ReceiveDescendant(Compressable_Context* context, bool compress, Readable& reader) override {
    uint32_t entry = compress ? descendantCache_.ReadValueFrom(context, reader, 0) : ReadUncompressedDescendant(reader);
    if (entry == 0) {
      Log_Warning("VirtualHolder_Communicator::ReceiveDescendant - not recognized");
      // The failure result is the largest number, because 0 is a valid descendant.
      return 0xFFFFFFFFu;
    }
    return entry - 1;
  }

  // Shared by the plain form and the table's full form, so ReadUncompressedDescendant can read
  // both.
  void WriteName(uint32_t number, Writable& writer) {
    const std::string& name = virtuals_.DescendantName(number);
    writer.WriteBlock(name.data(), static_cast<uint32_t>(name.size()));
  }
  // The descendant number + 1 of a name block; 0 when the stream failed or
  // no descendant has the name (a version clash with the server).
  uint32_t ReadUncompressedDescendant(Readable& reader) {
    uint32_t length = reader.ReadNatural();
    // Tested before the string is allocated, so a bad length cannot ask for a huge block.
    if (reader.IsOk() && (length > MAXSTRINGLENGTH || length > reader.Remaining())) reader.SetFailed();
    if (!reader.IsOk()) return 0;
    std::string name(length, '\0');
    reader.Read(name.data(), length);
    if (!reader.IsOk()) return 0;
    // Tests and then lowers the unsigned counter: three descendants are tried as 2, 1, 0, and an
    // empty list ends at once. If two had the same name, the higher number would win.
    for (uint32_t number = static_cast<uint32_t>(descendants_.size()); number-- > 0;)
      if (virtuals_.DescendantName(number) == name) return number + 1;
    Log_Warning("VirtualHolder::ReadUncompressedDescendant - descendant'%s' not found", name.c_str());
    // Reached only when a name was read completely but is unknown here; a broken stream returns 0
    // earlier and is not reported as a clash.
    Client_NoteVersionClash();
    return 0;
  }

 protected:
  Recno_Pooled* ReadFullForm(Compressable_Context* context, Readable& reader) override {
    // An unknown name is kept in the table as entry 0, so later references to it end up here too
    // and also give null.
    uint32_t entry = descendantCache_.ReadValueFrom(context, reader, 0);
    if (entry == 0) {
      Log_Warning("VirtualHolder - descendant not identified");
      return nullptr;
    }
    Recno_Pooled* nested = descendants_[entry - 1]->ReceivePooled(context, reader);
    if (!nested) {
      Log_Warning("VirtualHolder - recno not identified (4)");
      return nullptr;
    }
    // Takes over the use of nested. The stored number is the entry less one, as in WriteFull.
    return Recno_Pooled::CreateVirtual(context->Arena(), entry - 1, nested, 0);
  }

 private:
  // Bound values (MAXNATURAL, LOCALSTART) never travel.
  uint32_t Writable_Number(const Recno_Ref& value) {
    uint32_t number = value->Descendant();
    // Stops a value whose number has no communicator before descendants_ is indexed with it.
    if (number >= descendants_.size()) Error_Raise(7, "runtime/virtuaho", __LINE__);
    return number;
  }

  // Held by reference: the run time's implementation must outlive this communicator.
  VirtualHolder_RunTime& virtuals_;
  // Each belongs to its own holder's run time.
  std::vector<HolderRunTime_Communicator*> descendants_;  // by descendant number; not owned
  VirtualHolder_CompressableDescendant descendantCache_;
};

uint32_t VirtualHolder_CompressableDescendant::WriteFull(Compressable_Context*, const uint32_t& entry,
                                                         Writable& writer) {
  // Callers pass number + 1, so the entry is at least 1 and the subtraction cannot wrap.
  owner_->WriteName(entry - 1, writer);
  return entry;
}

uint32_t VirtualHolder_CompressableDescendant::ReadFull(Compressable_Context*, Readable& reader) {
  // The result is already number + 1, or 0 for failure, which is just what an entry holds.
  return owner_->ReadUncompressedDescendant(reader);
}

// Sends a pair as its two parts, one after the other, with no mark between them. Each part goes
// through its own holder's communicator, so in the compressed form the parts can be found in their
// own tables even when the pair is new.
class BuildHolder_Communicator : public CommunicableHolder {
 public:
  using CommunicableHolder::CommunicableHolder;

  // The parts' communicators are taken after this one is stored (see the virtual kind).
  void Initialize() override {
    first_ = GetRunTime()->GetFirstHolder()->GetCommunicator();
    second_ = GetRunTime()->GetSecondHolder()->GetCommunicator();
  }
  HolderRunTime_Communicator* GetFirstCommunicator() override { return first_; }
  HolderRunTime_Communicator* GetSecondCommunicator() override { return second_; }

  void WriteValue(const Recno_Ref& value, Writable& writer) override {
    first_->WriteValue(value->First(), writer);
    second_->WriteValue(value->Second(), writer);
  }
  Recno_Ref ReadValue(Readable& reader) override {
    // The parts are read in the order they were written. If the first fails, the second is not
    // tried.
    Recno_Ref first = first_->ReadValue(reader);
    if (!first) {
      Log_Warning("BuildHolder - recno not identified");
      return nullptr;
    }
    Recno_Ref second = second_->ReadValue(reader);
    if (!second) {
      Log_Warning("BuildHolder - recno not identified (2)");
      return nullptr;
    }
    return GetRunTime()->MakePair(first, second);
  }
  Recno_Pooled* WriteFull(Compressable_Context* context, const Recno_Ref& value, Writable& writer) override {
    // Two separate statements fix the order of the bytes; as arguments of one call, the parts
    // could be written in either order.
    Recno_Pooled* first = first_->SendPooled(context, value->First(), writer);
    Recno_Pooled* second = second_->SendPooled(context, value->Second(), writer);
    // The pair's copy takes over both uses, so neither part is released here.
    return Recno_Pooled::CreateBuild(context->Arena(), first, second, value->Hash());
  }

 protected:
  Recno_Pooled* ReadFullForm(Compressable_Context* context, Readable& reader) override {
    Recno_Pooled* first = first_->ReceivePooled(context, reader);
    if (!first) {
      Log_Warning("BuildHolder - recno not identified");
      return nullptr;
    }
    Recno_Pooled* second = second_->ReceivePooled(context, reader);
    if (!second) {
      Log_Warning("BuildHolder - recno not identified (2)");
      // No pair exists yet to own the first part, so its use must be given back here or the copy
      // would stay in the arena. Its own holder's run time is passed, not the pair's.
      Recno_Pooled::Release(first, first_->GetRunTime(), context->Arena());
      return nullptr;
    }
    return Recno_Pooled::CreateBuild(context->Arena(), first, second, 0);
  }

 private:
  // Both are null until Initialize has run, so no pair can be sent or received before that.
  HolderRunTime_Communicator* first_ = nullptr;   // not owned
  HolderRunTime_Communicator* second_ = nullptr;  // not owned
};

}  // namespace

// Chooses the communicator by the holder's kind. The result is not ready for virtual and build
// holders until it has been stored in the run time and Initialize has been called, since their
// parts may lead back to the same holder.
HolderRunTime_Communicator* HolderCommunicator_Make(HolderRunTime_Base* runTime) {
  switch (runTime->GetKind()) {
    case 0: return new GlobalHolder_Communicator(runTime);
    case 1: return new BoolHolder_Communicator(runTime);
    case 2: return new ConstantHolder_Communicator(runTime);
    case 3: return new NumberHolder_Communicator(runTime);
    case 4: return new StringHolder_Communicator(runTime);
    case 5: return new FreeHolder_Communicator(runTime);
    case 6:
      // The virtual communicator also needs the implementation behind the adaptor for the
      // descendant names. A run time of kind 6 that is not this adaptor gives null.
      if (auto* adaptor = dynamic_cast<VirtualHolder_Adaptor*>(runTime))
        return new VirtualHolder_Communicator(runTime, adaptor->Implementation());
      return nullptr;
    case 7: return new BuildHolder_Communicator(runTime);
  }
  // Kinds above 7 have no communicator, so callers must expect null.
  return nullptr;
}
