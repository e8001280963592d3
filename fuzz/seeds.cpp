// fuzz/seeds.cpp - writes the seed corpora of the fuzz targets with the project's own writers.
//
// Usage: zuv_fuzz_seeds <directory>; makes <directory>/<target>/ for every
// target: bytecode files from tierwrite, a data file written by the heap and
// the trie, stream forms from the writers, import lines, a stored bag's
// records, images, cursor files and image parts, and texts.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "persist/memdata.h"
#include "persist/store.h"
#include "persist/guid.h"
#include "util/writetok.h"
#include "platform/setup.h"
#include "runtime/bldholdr.h"
#include "runtime/compress.h"
#include "runtime/holdercom.h"
#include "runtime/numberho.h"
#include "runtime/stringho.h"
#include "tests/runtime/bagapps.h"
#include "tierwrite/tierwrite.h"
#include "type/change.h"
#include "type/numbers.h"
#include "type/strings_.h"
#include "util/fastmem.h"
#include "util/compact.h"
#include "util/fastmem.h"
#include "persist/exim.h"
#include "util/export.h"
#include "persist/fastmem_new.h"

namespace {

// Builds sample inputs and writes each as root/target/name through Put, which all the generators
// share. main sets root, starts the memory pools and the data directory, then runs the generators
// one after another. Bytecode, Datafile and Lines go through a scratch file directly under root:
// they let the project's writers fill it, read it back with ReadAll, store the bytes with Put and
// remove the scratch file. The others assemble their bytes in memory. Many seeds open with one or
// more bytes that choose how the target reads the rest, so a change to a target's leading bytes
// must be repeated here.
std::string root;

// A seed of the same name is overwritten. The length comes from the string's size, so NUL bytes
// inside a seed are kept. A file that can't be opened ends the whole program with status 1.
void Put(const std::string& target, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(root + "/" + target);
  FILE* file = std::fopen((root + "/" + target + "/" + name).c_str(), "wb");
  if (!file) std::exit(1);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Reads in blocks of up to 64 KiB until fread returns 0. The writer must have closed or detached
// the file first, or buffered bytes could be absent.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) std::exit(1);
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

// Descriptions for TierWrite_WriteFile, one node a line. A name before a colon labels its node,
// and each ref names a label from an earlier line, so moving a line can break the lines that refer
// to it.
const char* const kApplications[] = {
    R"(
  g: node 16
  n: node 19
  s: node 20
  w: node 21 str "Window"
  v: node 22 str "Shape"
  node 24 ref w str "Window"
  p: node 23 ref w ref s
  f: node 193 ref g
  close: node 197 ref p str "Window::Close"
  reset: node 197 ref g str "Run::Reset"
  node 200 ref close ref f
  seq: node 203 nat 2 ref reset ref f
  node 196 ref seq str "main"
  node 195 ref g str "FILER" str "Remote::Sync"
  node 207 ref g ref w ref close
  vm: node 198 ref v
)",
    R"(
  g: node 16
  b: node 17
  n: node 19
  s: node 20
  f: node 21 str "Person"
  p: node 23 ref n ref s
  k: node 88 ref p
  node 89 ref p
  node 98 ref b ref p
  node 64 ref f ref n
  node 102 ref g ref n
  node 104 ref s ref f
  q: node 81 ref f
  node 90 ref f ref g
  node 82 ref f ref b
  node 84 ref f ref n nat 7
  node 85 ref f ref n num 1.5
  node 86 ref f ref s str "text"
  node 71 ref p ref s str "String::Left"
  node 78 ref q str "Free"
  node 111 ref q
  node 69 ref q str "Self"
)",
};

// With kLoadedBags appended there are three descriptions, which become app0, app1 and app2. All
// pass through the one scratch file app.tier, which is removed before the next is written.
void Bytecode() {
  int i = 0;
  std::vector<const char*> applications(std::begin(kApplications), std::end(kApplications));
  applications.push_back(kLoadedBags);   // a node of every bag kind
  for (const char* description : applications) {
    std::string path = root + "/app.tier", error;
    // A description that doesn't build ends the run with the writer's message, so a corpus isn't
    // completed without it.
    if (!TierWrite_WriteFile(description, path, error)) {
      std::fprintf(stderr, "tierwrite: %s\n", error.c_str());
      std::exit(1);
    }
    Put("bytecode", "app" + std::to_string(i++), ReadAll(path));
    std::filesystem::remove(path);
  }
}

// Store-like keys (a store number, then fields) with data, a few deleted,
// and the Guid table that the identifier module keeps in the file.
void Datafile() {
  // The allocator keeps a tail of more than 32256 bytes: the smallest chunk that allows it.
  FastMemory_SetChunkSize(32768);
  std::string path = root + "/primary.mem";
  Store_AttachDataFile(path);
  FastMemory_Shared& heap = FastMemory_Shared::Instance();
  Guid_CreateTable();
  Guid_Open();
  Guid interned{{0x12345678, 0x9abcdef0, 0x0fedcba9, 0x87654321}};
  Guid_Intern(interned);
  Guid_Close();
  Guid_DeleteTable();
  heap.GrowIfNearlyFull();
  for (uint32_t i = 0; i < 40; ++i) {
    // The cast keeps the low 8 bits of i * 37. As 37 is odd, the 40 values of i give 40 different
    // keys: i = 7 gives 101 in the fourth byte and 259 - 256 = 3 in the sixth.
    uint8_t key[8] = {0, 0, 0, static_cast<uint8_t>(100 + i % 3), 0, static_cast<uint8_t>(i * 37), 0, 0};
    MemData_Cursor cursor;
    cursor.Seek(heap, key, sizeof key, false);
    // Data lengths run from 4 to 8 bytes, and each area is filled with the value of i, so entries
    // differ in both size and content.
    if (!cursor.IsOnEntry()) cursor.Insert(4 + i % 5);
    MemData_Area area = cursor.DataArea();
    std::memset(area.address, static_cast<int>(i), area.length);
    cursor.Release();
    heap.GrowIfNearlyFull();  // between changes, as the store's commit does
  }
  // Visits i = 0, 7, 14, 21, 28 and 35, six of the 40 keys. The key must be built by the same
  // formula as in the loop above, or the seek would miss the entry.
  for (uint32_t i = 0; i < 40; i += 7) {
    uint8_t key[8] = {0, 0, 0, static_cast<uint8_t>(100 + i % 3), 0, static_cast<uint8_t>(i * 37), 0, 0};
    MemData_Cursor cursor;
    cursor.Seek(heap, key, sizeof key, false);
    if (cursor.IsOnEntry()) cursor.Delete();
    cursor.Release();
  }
  // The heap lets go of the file before ReadAll copies it and before it is removed.
  heap.Detach(false);
  FastMemory_Private::Instance().Destroy();
  Put("datafile", "trie", ReadAll(path));
  std::filesystem::remove(path);
  // The five size fields of a sound new file of the target's chunk (64 KiB).
  uint64_t sizes[5] = {65536, 65536 - 4096, 0, 0, 0};
  // Stored as 40 raw bytes, five 64-bit words in the machine's own byte order; the second is 65536
  // - 4096 = 61440.
  Put("datafile", "sizes", std::string(reinterpret_cast<const char*>(sizes), sizeof sizes));
}

// The selector byte stands outside the token: the callback sees only the WriteToken, and its bytes
// are appended after the selector.
std::string Tokens(uint8_t selector, const std::function<void(WriteToken&)>& write) {
  WriteToken token;
  write(token);
  return std::string(1, static_cast<char>(selector)) + token.ToString();
}

void Streams() {
  AutoUnlocker frame;
  NumberHolder_Adaptor numbers;
  StringHolder_Adaptor strings;
  // The pair adaptor is given pointers to the two adaptors above. They are declared first, and so
  // destroyed after it.
  BuildHolder_Adaptor pairs{"#product(#number,#string)", &numbers, &strings};
  Put("streams", "string", Tokens(1, [](WriteToken& t) { String::FromCString("h\xc3\xa9llo").Write(t); }));
  Put("streams", "number", Tokens(2, [](WriteToken& t) { Number::FromInteger(-42).Write(t); }));
  Put("streams", "value", Tokens(3 | 0x10, [&](WriteToken& t) { strings.MakeString(String::FromCString("v"))->Write(t); }));
  // A nested edit: copy 2, then insert "q", then the empty Change that ends the chain. It is
  // written alone first and then reused as the string half of the pair below.
  Change edit = Change::MakeNested(Change::COPYSTR, 2, Change::MakeInsert(Change::INSERTSTR, String::FromCString("q"), Change()));
  Put("streams", "edit", Tokens(4 | 0x10, [&](WriteToken& t) { edit.WriteWith(&strings, nullptr, false, t); }));
  Change pair = Change::MakeBuild(Change::NESTBUILD, Change::MakeReplace(Change::REPLACE, numbers.MakeNumber(Number::FromInteger(7))), edit);
  Put("streams", "pair", Tokens(5 | 0x20, [&](WriteToken& t) { pair.WriteWith(&pairs, nullptr, true, t); }));
  // The values take in both ends of the 32-bit range and the two sides of the step from 7 to 8
  // bits, 127 and 128. Compact_Encode returns the end of what it wrote, so subtracting the
  // buffer's start gives the length.
  Put("streams", "compact", Tokens(7, [](WriteToken& t) {
        uint8_t bytes[10];
        for (uint32_t v : {0u, 1u, 127u, 128u, 70000u, 0xFFFFFFFFu}) t.Write(bytes, static_cast<uint32_t>(Compact_Encode(v, bytes) - bytes));
      }));
  // A token inside a token: the inner one is completed before it is written into the outer one.
  Put("streams", "token", Tokens(0, [](WriteToken& t) {
        WriteToken inner;
        inner.WriteNatural(5);
        inner.WriteTo(t);
      }));
}

// What a server sends: frames, handshake replies, an enciphered token, values through the tables.
void Connect() {
  // Copies the number's four bytes in the machine's own order, unlike the frame length below,
  // which is put together with the high byte first.
  auto natural = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto frame = [](const std::string& token) {
    // The length counts its own four bytes: an empty token gives 4, and "ab" gives 00 00 00 06
    // followed by the two letters.
    uint32_t length = static_cast<uint32_t>(token.size()) + 4;
    std::string word = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                        static_cast<char>(length >> 8), static_cast<char>(length)};
    return word + token;
  };
  // The leading zero is built as a string of one character, because a literal "\0" would convert
  // to an empty string.
  Put("connect", "frames", std::string(1, '\0') + std::string(1, '\3') + frame("") + frame("ab") + frame("hello"));
  Put("connect", "accept", "\1" + natural(1) + natural(9));
  Put("connect", "assign", "\1" + natural(7) + natural(8) + natural(3) + "\1" + natural(4));
  Put("connect", "clash", "\1" + natural(3));
  Put("connect", "cipher", "\2" + std::string("thirteen byte"));
  AutoUnlocker frameScope;
  NumberHolder_Adaptor numbers;
  StringHolder_Adaptor strings;
  BuildHolder_Adaptor pairs{"#product(#number,#string)", &numbers, &strings};
  FastMemory_Pool arena;
  Compressable_Context* context = Compressable_Context::Create(arena, 1, 0);
  WriteToken token;
  // The numbers are 0, 1, 0, so the third pair equals the first. All three go through the same
  // context into the same token, which lets the context meet a repeated value.
  for (int i = 0; i < 3; ++i)
    pairs.GetCommunicator()->Send(context, true,
                                  pairs.MakePair(numbers.MakeNumber(Number::FromInteger(i % 2)),
                                                 strings.MakeString(String::FromCString("v"))),
                                  token);
  Put("connect", "pairs", std::string("\3\2") + token.ToString());
  // The context was created in the arena, so it is destroyed here while the arena still exists.
  Compressable_Context::Destroy(context);
}

// A journal as the owners write it: lines of each type letter, in groups.
void Lines() {
  std::string path = root + "/backup.zbak";
  FILE* file = std::fopen(path.c_str(), "w");
  // The export calls below name no file; they write between this call and Exim_RemoveFile.
  Exim_PushFile(file);
  auto row = [](std::initializer_list<ExportValue> values) {
    ExportRow out;
    for (const ExportValue& value : values) ExportRow_Append(out, value);
    return out;
  };
  ExportRow key = row({ExportValue_FromNatural(12)});
  // The text holds quotes and a semicolon, so the line shows how the writer treats such characters
  // inside a value.
  ExportRow value = row({ExportValue_FromString(String::FromCString("a \"quoted\"; text")), ExportValue_FromNumber(Number::FromInteger(-3))});
  Exim::ExportChange("Person", key, value);
  ExportRow key2 = row({ExportValue_FromNatural(12), ExportValue_FromBool(true)});
  ExportRow item = row({ExportValue_FromString(String::FromCString("item"))});
  Exim::ExportInsert("Person", key2, item);
  // Closes the first group, a change and an insert. The second holds a delete and a generic line.
  Exim_EndGroup();
  ExportRow key3 = row({ExportValue_FromNatural(7)});
  ExportRow item3 = row({ExportValue_FromNumber(Number::FromInteger(42))});
  Exim::ExportDelete("Person", key3, item3);
  std::vector<ExportRow> rows;
  rows.push_back(row({ExportValue_FromNatural(1), ExportValue_FromString(String::FromCString("g"))}));
  Exim::ExportGeneric("Person", rows);
  Exim_EndGroup();
  // Taken off the export files before fclose, so the exporter isn't left with a closed file.
  // fclose then flushes the text that ReadAll needs.
  Exim_RemoveFile(file);
  std::fclose(file);
  // One text serves four seeds that differ in the first byte. The target takes it modulo 3: 0
  // replays a journal, 25 gives 1 and restores, 26 and 2 both give 2 and read fields. In that last
  // case bit 3 decides the mode: set in 26 for Journal, clear in 2 for Fatal. The byte's decimal
  // value ends the name, as in journal-25.
  std::string journal = ReadAll(path);
  std::filesystem::remove(path);
  // Read as the journal, as a restore file, and field by field (the target's first byte).
  for (char mode : {'\x00', '\x19', '\x1a', '\x02'}) Put("lines", "journal-" + std::to_string(mode), mode + journal);
}

// A group's records as the bag target reads them: the start byte, then node, length and data per record.
std::string BagRecord(uint8_t node, const std::string& data) {
  // The length is two bytes, low byte first, so data may hold at most 65535 bytes: 23 bytes are
  // written as 17 00.
  return std::string(1, static_cast<char>(node)) + static_cast<char>(data.size() & 0xFF) +
         static_cast<char>(data.size() >> 8) + data;
}

// Takes ints so that values such as 0x80 and 0xFF can be listed without a cast; each is cut to one
// byte.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

void Bags() {
  // A root leaf of items 3 (id 20) and 4 (id 21), group id 12; the same holding 4 twice.
  std::string leaf = Bytes({2, 0, 0, 0, 12, 0, 0, 0, 3, 0, 0, 0, 1, 4, 0, 0, 0, 0x14, 1});
  Put("bags", "root-leaf", "\x04" + BagRecord(0, leaf + Bytes({0, 0, 0, 0})));
  Put("bags", "counts", "\x03" + BagRecord(0, leaf + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})));
  // A root over leaves 1 (5, 9) and 2 (10, 30), last node 2.
  std::string root = Bytes({2, 0, 0, 0x80, 12, 0, 0, 0, 9, 0, 0, 0, 1, 30, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0});
  // The two leaves must agree with the root above: its keys 9 and 30 are their last items, and its
  // node numbers 1 and 2 are those passed to BagRecord below. Both leaves hold 0 where the root
  // holds group id 12.
  std::string first = Bytes({2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 9, 0, 0, 0, 0x14, 1, 0, 0, 0, 0});
  std::string second = Bytes({2, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 1, 30, 0, 0, 0, 0x16, 1, 0, 0, 0, 0});
  // The local root hides the global one only inside this function; Put still writes under the
  // global directory.
  Put("bags", "two-leaves", "\x09" + BagRecord(0, root) + BagRecord(1, first) + BagRecord(2, second));
  // An empty root.
  Put("bags", "empty", "\x01" + BagRecord(0, Bytes({0, 0, 0, 0x80, 12, 0, 0, 0, 0, 0, 0, 0})));
}

// Images in the formats Qt reads, each with a mode and a box before it.
void Images() {
  // QImage leaves new pixels uninitialised, so the loop sets every one. The largest components are
  // 23 * 10 = 230 and 11 * 20 = 220, within a byte, and alpha 200 makes the image translucent.
  QImage image(24, 12, QImage::Format_ARGB32);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 24; ++x) image.setPixel(x, y, qRgba(x * 10, y * 20, 128, 200));
  // Each format has a different mode, 1 to 7, and its own box, so the formats together also cover
  // those modes.
  struct Seed {
    const char* format;
    uint8_t mode;
    uint16_t width, height;
  } seeds[] = {{"png", 3, 10, 10}, {"bmp", 6, 40, 40}, {"ppm", 1, 8, 30}, {"xpm", 2, 5, 5},
               {"jpg", 4, 30, 12}, {"ico", 7, 12, 24}, {"xbm", 5, 16, 16}};
  for (const Seed& seed : seeds) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, seed.format)) continue;   // a format without its plugin
    // The five bytes the image target reads first: mode, width and height, low byte first. The jpg
    // seed starts 04 1E 00 0C 00 for mode 4 and a box of 30 by 12.
    std::string head = Bytes({seed.mode, seed.width & 0xFF, seed.width >> 8, seed.height & 0xFF, seed.height >> 8});
    Put("image", seed.format, head + bytes.toStdString());
  }
}

void Texts() {
  // The explicit length 1 keeps the zero selector, which would otherwise end the literal.
  Put("text", "number-en", std::string("\x00", 1) + "-1,234.56");
  // The literal is split because a hex escape takes in every hex digit that follows; joined, the
  // "1" would become part of the escape.
  Put("text", "number-de", "\x10" "1.234,56");
  Put("text", "date", "\x01" "12/31/2024");
  // Mixes valid escapes, a plus sign and "%zz", which isn't a hexadecimal escape.
  Put("text", "url", "\x02" "a%20b%2Fc+d%zz");
  // Holds a two-byte and a four-byte UTF-8 character and ends in a lone lead byte, a sequence cut
  // short.
  Put("text", "utf8", "\x03" "h\xc3\xa9llo \xf0\x9f\x98\x80 \xc3");
  // The last byte is a single byte above 127, which isn't valid UTF-8 by itself.
  Put("text", "system", "\x04" "caf\xe9");
  Put("text", "convert", "\x05" "\xe2\x82\xac uro");
}

// Inputs of the protocol target (its file says the layout): a connection
// byte, then operations.
struct ProtocolInput {
  std::string bytes;
  ProtocolInput(uint8_t config) : bytes(1, static_cast<char>(config)) {}
  // Operation 0 with a two-byte length, low byte first, so a token may hold up to 65535 bytes.
  // Like the other operations it returns the object, so that a whole connection can be written as
  // one chain.
  ProtocolInput& Token(const std::string& token) {
    bytes += '\0';
    bytes += static_cast<char>(token.size() & 0xFF);
    bytes += static_cast<char>(token.size() >> 8);
    bytes += token;
    return *this;
  }
  // The payload's length has only one byte, so a payload may hold at most 255 bytes. The target
  // reduces kind modulo 3 and backend modulo the backend count plus 1.
  ProtocolInput& Send(uint8_t kind, uint8_t backend, const std::string& payload) {
    bytes += '\x01';
    bytes += static_cast<char>(kind);
    bytes += static_cast<char>(backend);
    bytes += static_cast<char>(payload.size());
    bytes += payload;
    return *this;
  }
  ProtocolInput& Idle() {
    bytes += '\x02';
    return *this;
  }
  ProtocolInput& Reopen() {
    bytes += '\x03';
    return *this;
  }
};

// Shifts the low byte out first whatever the machine's order: 12 becomes 0C 00 00 00.
std::string Natural(uint32_t n) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
  return out;
}
// A four-byte length and then the name, without a terminator: "Y-ASK" starts 05 00 00 00.
std::string NameBlock(const std::string& name) { return Natural(static_cast<uint32_t>(name.size())) + name; }

void Protocol() {
  // Flags in the top two bits of the message number's word. A plain number is a message; with
  // confirm or notice set, the tokens below carry that flag along with the number.
  const uint32_t confirm = 1u << 31, notice = 1u << 30;
  // Configuration 4 is one backend with compression. The first answer carries 0xff and the
  // endpoint's name, the second a single 0 in that place. Each then has a length byte and one
  // letter, as X-ANSWER reads them. "\x01" stands apart from "a" and "b" because both are hex
  // digits.
  Put("protocol", "question-answer-confirmations",
      ProtocolInput(0x04)
          .Send(2, 0, "q1")
          .Token(Natural(1) + "\xff" + NameBlock("X-ANSWER") + "\x01" "a")
          .Token(Natural(1 | confirm | notice) + Natural(12))
          .Idle()
          .Send(1, 0, "c")
          .Token(Natural(2) + std::string("\x00\x01" "b", 3))
          .Token(Natural(2 | confirm))
          .Reopen()
          .bytes);
  // Without compression the name follows the number directly, with no 0xff. Message number 1 comes
  // twice and 2 is left out before 3, giving a repeat and a gap. Both X-ANSWER payloads are the
  // length 0, so nothing follows it.
  Put("protocol", "uncompressed-delayed-and-gaps",
      ProtocolInput(0x00)
          .Token(Natural(1) + NameBlock("Y-ASK") + "why")
          .Token(Natural(0 | confirm))
          .Token(Natural(1) + NameBlock("X-ANSWER") + std::string(1, '\0'))
          .Token(Natural(3) + NameBlock("X-ANSWER") + std::string(1, '\0'))
          .Idle()
          .bytes);
  // The configuration byte is 0x46: low bits 2 for three backends, bit 2 for compression, top bits
  // 2 for the batch limit. Backend 3 stays 3, since the target reduces it modulo 4. The tokens
  // here have one more byte in front of the number's word than those of the single-backend seeds.
  Put("protocol", "three-backends-batches",
      ProtocolInput(0x02 | 0x04 | (2 << 5))
          .Send(0, 0, "m1")
          .Send(0, 0, "m2")
          .Send(0, 3, "bound")
          .Send(2, 0, "m3")
          .Token(std::string("\x00\x02", 2))
          .Token("\x02" + Natural(1 | confirm))
          .Token("\x02" + Natural(1 | notice))
          .Token("\x03" + Natural(1 | confirm | notice) + Natural(5))
          .Idle()
          .Reopen()
          .bytes);
  // Bit 4 selects the channel without TLS. The token stays plain here because the target enciphers
  // it before feeding it.
  Put("protocol", "enciphered-changes-answer",
      ProtocolInput(0x10 | 0x04)
          .Send(2, 0, "q")
          .Token(Natural(1) + "\xff" + NameBlock("CHANGES-ANSWER") + "anything")
          .Token(Natural(1 | confirm))
          .Idle()
          .bytes);
}

// A cursor file of one w x h image (Screen_ParseCursor's layout): directory, bitmap header, two masks.
std::string Cursor(uint32_t type, uint32_t w, uint32_t h) {
  // Writes 22 bytes of directory, a 40-byte bitmap header, 8 bytes of colour table and the masks.
  // All numbers have the low byte first.
  std::string out;
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put16(0);
  put16(type);
  put16(1);
  out += std::string(4, '\0');
  // In a cursor's directory entry these two words are the hot spot, here x = 1 and y = 2.
  put16(1);
  put16(2);
  out += std::string(8, '\0');
  put32(40);
  put32(w);
  // The header's height counts both masks, so an image 5 rows high states 10.
  put32(2 * h);
  put16(1);
  put16(1);
  put32(0);
  // The last 20 bytes of the 40-byte header and two colour entries of 4 bytes each, all zero.
  out += std::string(28, '\0');
  // A row of one-bit pixels is padded to a multiple of 4 bytes: widths 17 and 32 both give 4, and
  // 33 would give 8.
  uint32_t stride = (w + 31) / 32 * 4;
  // Both masks together: 2 * 4 * 32 = 256 bytes for 32 by 32. Multiplying by 37 gives a varied
  // pattern that is the same on each run.
  for (uint32_t i = 0; i < 2 * stride * h; ++i) out.push_back(static_cast<char>(i * 37));
  return out;
}

void Pixmaps() {
  // The selector is a char, not a string literal, so adding it keeps the zero byte.
  Put("pixmaps", "cursor", '\x00' + Cursor(2, 32, 32));
  // A width of 17 leaves most of each padded row unused, and the height differs from the width.
  Put("pixmaps", "cursor-odd", '\x00' + Cursor(2, 17, 5));
  Put("pixmaps", "icon", '\x00' + Cursor(1, 16, 16));
  // A 1 x 1 PNG in three parts.
  std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08"
      "\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\xf8\xcf\x50\x0f\x00"
      "\x03\x86\x01\x80\x5a\x34\x7d\x6b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      70);
  // The length 2 is needed to keep the zero byte. The pair doesn't occur inside the PNG, so the
  // target splits only where it is put.
  std::string separator("\xFF\x00", 2);
  // Cuts after bytes 20 and 50, giving parts of 20, 30 and 20 bytes that join to the 70 of the
  // image again.
  Put("pixmaps", "parts", '\x01' + png.substr(0, 20) + separator + png.substr(20, 30) + separator + png.substr(50));
}

void Fonts() {
  // This seed and the next name resources in three ways, through a style, an image source and a
  // background attribute, for the sanitiser to meet.
  Put("fonts", "html", std::string("\x00", 1) + "<p style=\"background-image:url(x)\">a <b>b</b><img src=\"y.png\"></p>");
  Put("fonts", "table", std::string("\x00", 1) + "<table><tr><td background=\"z\">c</td></tr></table>");
  // The selector 1, then the width with its low byte first: 0x64 is 100.
  std::string width("\x01\x64\x00\x00\x00", 5);   // 100 pixels
  // The NUL ends the font code "12". The explicit length of 16 carries the text past it.
  Put("fonts", "plain", width + std::string("12\0one two three", 16));
  // After the font code's NUL the text "b", NUL, "bold" holds a second one, which makes the value
  // rich.
  Put("fonts", "rich", width + std::string("150%B\0b\0bold", 12));
}

}  // namespace

int main(int argc, char** argv) {
  // Without exactly one argument nothing is written, and the status is 2.
  if (argc != 2) return 2;
  root = argv[1];
  std::filesystem::create_directories(root);
  // The pools start before the frame and the generators that use them, in the same order as in
  // Fuzz_Init.
  FastMemory_Main::Init();
  FastMemory_Transient::Init();
  FastMemory_Startup::Init();
  Setup_SetDataDirectory(root);
  AutoUnlocker frame;   // owns the Strings the writers make
  Bytecode();
  Datafile();
  Streams();
  Connect();
  Lines();
  Bags();
  Images();
  Texts();
  Fonts();
  Protocol();
  Pixmaps();
  return 0;
}
