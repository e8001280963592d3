// persist/guid.h - Guids and their interning into small identifiers kept in the data file.
//
// A free record names the run that created it by a 16-byte Guid. Guids are
// interned: every distinct Guid ever seen gets an identifier 1, 2, 3, ...
// in order of first sight (0 is null), stable across runs because the table
// lives in the data file. Code passes identifiers; the Guid itself is only
// looked up to be written.
//
// Stored form of the table (the data of store "J", empty key):
//   offset  size    meaning
//   0       4       n, the number of Guids
//   4       16 x n  the Guid of identifier i at index i - 1, as four naturals w0..w3
// Naturals are little-endian, so a Guid's stored bytes are its own bytes.
#pragma once

#include <cstdint>

class Readable;
class String;
class Writable;

// Four 32-bit words of the machine's byte order, compared w0 first.
struct Guid {
  uint32_t w[4];
};

bool Guid_IsNull(const Guid& guid);
void Guid_SetNull(Guid& guid);
bool Guid_Equal(const Guid& a, const Guid& b);
int Guid_Compare(const Guid& a, const Guid& b);   // -1, 0, 1 in Guid order
bool Guid_Less(const Guid& a, const Guid& b);
void Guid_WriteRaw(const Guid& guid, Writable& writer);
uint64_t Guid_Hash(const Guid& guid);

// The table's life, called by the run module in this order.
void Guid_CreateTable();   // start hook: the table and its two stores
void Guid_Open();          // loads the table, interns the own Guid and the bounds
void Guid_Flush();         // writes the table when it changed
void Guid_Close();         // flushes, closes, forgets the own Guid
void Guid_DeleteTable();   // stop hook

uint32_t Guid_Intern(const Guid& guid);
uint32_t Guid_Own();
uint32_t Guid_InternMinimum();
uint32_t Guid_InternMaximum();
uint32_t Guid_FromString(String bytes);   // exactly 16 bytes
String Guid_ToString(uint32_t id);
Guid Guid_Get(uint32_t id);
// Whether the identifier names a Guid of the open table (0 never does).
bool Guid_IsInterned(uint32_t id);

// Streams: a Guid as four naturals (a null one fails the reader), or an
// identifier as one natural.
uint32_t Guid_Read(Readable& reader);
void Guid_Write(uint32_t id, Writable& writer);
uint32_t Guid_ReadNatural(Readable& reader);
void Guid_WriteId(uint32_t id, Writable& writer);

// Identifiers as the payloads of free records use them.
inline void Guid_SetNullId(uint32_t& id) { id = 0; }
inline void Guid_CopyId(uint32_t& to, uint32_t from) { to = from; }
inline bool Guid_EqualIds(uint32_t a, uint32_t b) { return a == b; }
inline int Guid_CompareIds(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }
inline uint64_t Guid_HashId(uint32_t id) { return id; }
inline bool Guid_IsNullId(uint32_t id) { return id == 0; }
inline void Guid_SwapIds(uint32_t& a, uint32_t& b) {
  uint32_t t = a;
  a = b;
  b = t;
}
// By the Guids' order; the null identifier first.
int Guid_CompareByOrder(uint32_t a, uint32_t b);

// Where the run's own Guid comes from; tests fix it.
using Guid_Generator = void (*)(uint8_t bytes[16]);
void Guid_SetGenerator(Guid_Generator generator);
