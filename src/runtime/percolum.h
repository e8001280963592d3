// runtime/percolum.h - the persistent column cache: the per-record value store of stored derived columns.
//
// One in-memory table per cached column run time, named after the column
// with "-F" appended, from a record to its entry: the cached value, its
// state and the temporary primary id under which its readers are recorded.
// Like every secondary store it is never written to the data file, and every
// store commit (after each collection) drops all its entries, so cached
// values live from one collection to the next. Entries never move while
// they exist: an item of the dependency graph keeps the entry's address.
#pragma once

#include <cstdint>
#include <string>

#include "persist/store_t.h"
#include "runtime/holderrt.h"
#include "type/recno.h"

// A record as the key of an in-memory store: never null, hashed and compared by value.
struct Record_RecnoNotNull {
  Recno_Ref record;

  uint64_t Hash() const { return record->Hash(); }
  bool operator==(const Record_RecnoNotNull& other) const {
    return record.Get() == other.record.Get() || record->IsEqual(*other.record);
  }
};

// The cached value of one record.
struct PersistentColumn_RecnoSegment {
  Recno_Ref record;        // the entry's key, kept for its recalculation
  Recno_Ref value;         // may be null
  int32_t state = 0;       // the value's state; negative: pending
  uint32_t primary = 0;    // temporary primary id the readers depend on
};

class PersistentColumn : public Distinct {
 public:
  // The holder run times are those of the keys' and the values' holders.
  PersistentColumn(HolderRunTime_Base* domainHolder, HolderRunTime_Base* valueHolder, const std::string& name);

  // The record's entry, or null.
  PersistentColumn_RecnoSegment* FindSegment(const Recno_Ref& record);
  // A new entry for a record that has none; a record already present is an internal error.
  PersistentColumn_RecnoSegment& InsertSegment(const Recno_Ref& record);
  size_t SegmentCount() const { return segments_.Count(); }
  const std::string& StoreName() const { return storeName_; }

 protected:
  HolderRunTime_Base* keyHolder_;     // run time of the domain holder
  HolderRunTime_Base* entryHolder_;   // run time of the value holder

 private:
  std::string storeName_;   // the column's name and "-F"
  Store_Secondary<Record_RecnoNotNull, PersistentColumn_RecnoSegment> segments_;
};
