// runtime/percolum.cpp - the persistent column cache.
#include "runtime/percolum.h"

#include "error/errors.h"

// Keeps cached column entries in an in-memory table keyed by record: FindSegment looks an entry
// up, and InsertSegment adds one when there is none.
PersistentColumn::PersistentColumn(HolderRunTime_Base* domainHolder, HolderRunTime_Base* valueHolder,
                                   const std::string& name)
    : keyHolder_(domainHolder), entryHolder_(valueHolder), storeName_(name + "-F"), segments_(storeName_.c_str()) {}

PersistentColumn_RecnoSegment* PersistentColumn::FindSegment(const Recno_Ref& record) {
  return segments_.Find(Record_RecnoNotNull{record});
}

PersistentColumn_RecnoSegment& PersistentColumn::InsertSegment(const Recno_Ref& record) {
  // The null test has to stand first, because the key dereferences its record to hash and compare.
  if (!record || segments_.Find(Record_RecnoNotNull{record})) Error_Raise(7, "persist/store", 703);
  PersistentColumn_RecnoSegment& segment = segments_.Insert(Record_RecnoNotNull{record});
  segment.record = record;
  return segment;
}
