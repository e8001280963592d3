// Test helpers for holder run times: bytes in and out, texts and the warnings log.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/readtok.h"
#include "persist/store.h"
#include "util/writetok.h"
#include "platform/setup.h"
#include "runtime/holderrt.h"
#include "support/tempdir.h"
#include "type/strings_.h"
#include "util/export.h"
#include "persist/guid.h"

// A natural as its 4 stream bytes.
inline std::string N(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

inline String Str(const std::string& bytes) {
  return String::FromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
inline std::string Bytes(String text) { return text.data ? std::string(text.data, text.length) : "<null>"; }

// The stored form of a value, checked against its WriteSize.
inline std::string Stored(const Recno_Ref& value) {
  WriteToken token;
  value->Write(token);
  EXPECT_EQ(token.Length(), value->WriteSize());
  return token.ToString();
}

inline std::string Stored(const Change& change) {
  WriteToken token;
  change.Write(token);
  EXPECT_EQ(token.Length(), change.WriteSize());
  return token.ToString();
}

// The value's text, "null" for null.
inline std::string TextOf(const Recno_Ref& value) { return value ? Bytes(value->Text()) : "null"; }

inline Text_Cursor Cursor(const std::string& text) { return {text.data(), text.data() + text.size()}; }

// The value's export fields as the line writer joins them, "; " before each.
inline std::string ExportLine(HolderRunTime_Base* holder, const Recno_Ref& value) {
  ExportRow row;
  ExportRow_Init(row, 0);
  holder->ExportFields(value, row);
  std::string line;
  for (const ExportValue& field : row.values) line += "; " + Bytes(ExportValue_ToText(field));
  return line;
}

// Writes `element` after `count` shared components and reads it back over
// `previous`: the bytes are `rest`, the write size agrees, the write, the
// size and the read each leave `left` of the count, and the read gives `back`.
inline void ExpectAfterPrefix(HolderRunTime_Base* holder, const Recno_Ref& element, const Recno_Ref& previous,
                              uint32_t count, const std::string& rest, uint32_t left, const Recno_Ref& back) {
  uint32_t writeCount = count, sizeCount = count, readCount = count;
  WriteToken token;
  element->WriteAfterPrefix(writeCount, token);
  EXPECT_EQ(rest, token.ToString());
  EXPECT_EQ(rest.size(), element->WriteSizeAfterPrefix(sizeCount));
  EXPECT_EQ(left, writeCount);
  EXPECT_EQ(left, sizeCount);
  ReadToken in(rest);
  Recno_Ref read = holder->ReadAfterPrefix(readCount, previous, in);
  EXPECT_TRUE(in.IsAtEnd());
  EXPECT_EQ(left, readCount);
  EXPECT_TRUE(read->IsEqual(*back));
}

// A fixture with its own data directory and an open String frame.
class HolderTest : public DataDirTest {
 protected:
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }
  bool Warned(const std::string& message) { return Warnings().find(" : " + message + "\n") != std::string::npos; }
  AutoUnlocker frame_;
};

// The Guid table over the test's data file, open for the object's life; the
// run's own Guid is 16 bytes 'B' and gets id 1. Build it inside a DataDirTest.
class GuidRun {
 public:
  GuidRun() {
    Guid_SetGenerator(&Fixed);
    Run_SetDataFileStamp(77);
    Persist_Start();
    Guid_CreateTable();
    Guid_Open();
  }
  ~GuidRun() {
    Guid_Close();
    Guid_DeleteTable();
    Store_UnlockDataFile();
    Store_FlushAll();
    Persist_Stop();
    Guid_SetGenerator(nullptr);
  }

 private:
  static void Fixed(uint8_t bytes[16]) { std::memset(bytes, 'B', 16); }
};
