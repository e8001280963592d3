// Test helper: the raw data of one store entry, looked up by its whole key.
//
// Header only: the support library sits below the store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "persist/store.h"

// The data under the key bytes in the data file (`shared`) or the private heap; nothing when there is no entry.
inline std::optional<std::string> ZuvTest_StoreData(const void* key, uint32_t length, bool shared = true) {
  Store_Cursor cursor;
  Store_BeginKey(cursor).Write(key, length);
  Store_EndKey(cursor);
  Store_Seek(cursor, 1, shared, 0, false);
  std::optional<std::string> data;
  if (cursor.trie.IsOnEntry()) {
    Store_DataReader& reader = Store_BeginRead(cursor);
    data.emplace(reader.Remaining(), '\0');
    reader.Read(data->data(), static_cast<uint32_t>(data->size()));
  }
  Store_ReleaseCursor(cursor);
  return data;
}
