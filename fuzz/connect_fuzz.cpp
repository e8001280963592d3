// fuzz/connect_fuzz.cpp - what a server sends: raw TCP frames, handshake replies, enciphered tokens, values.
//
// The first byte chooses the reader, the rest is its input. No stop is
// documented: a bad frame length is a result, a reply that does not parse
// is a fault text, deciphering cannot fail (and enciphering must give the
// bytes back), and a value that cannot be read is null after its line.
#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "connect/blowfish.h"
#include "connect/channel.h"
#include "connect/client.h"
#include "fuzz/fuzz_support.h"
#include "runtime/bldholdr.h"
#include "runtime/compress.h"
#include "runtime/holdercom.h"
#include "runtime/numberho.h"
#include "runtime/stringho.h"
#include "type/strings_.h"
#include "util/readtok.h"

namespace {

struct Holders {
  NumberHolder_Adaptor numbers;
  StringHolder_Adaptor strings;
  BoolHolder_Adaptor bools;
  BuildHolder_Adaptor pairs{"#product(#number,#string)", &numbers, &strings};
  BuildHolder_Adaptor nested{"#product(#product(#number,#string),#bool)", &pairs, &bools};
};

// The frames of the input, arriving in pieces whose sizes the input's first bytes choose.
void Frames(const uint8_t* data, size_t size) {
  if (size < 1) return;
  uint32_t piece = data[0] % 16 + 1;
  QByteArray stream(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  QByteArray arrived;
  QBuffer buffer(&arrived);
  buffer.open(QIODevice::ReadWrite);
  Ztp_Framer framer;
  qint64 total = 0;
  for (qsizetype at = 0; at < stream.size(); at += piece) {
    qint64 read = buffer.pos();
    buffer.seek(arrived.size());
    buffer.write(stream.mid(at, piece));
    buffer.seek(read);
    QList<QByteArray> tokens;
    Ztp_Framer::Result result = framer.Collect(buffer, tokens);
    for (const QByteArray& token : tokens) total += token.size() + 4;
    if (total > stream.size()) std::abort();  // more token bytes than arrived
    if (result != Ztp_Framer::kOk) return;
  }
}

void Reply(const uint8_t* data, size_t size) {
  Client_Reply reply;
  const char* fault = Client_ParseReply(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), reply);
  if (!fault && reply.reply > 3 && ((reply.signature.backendWord & 0x7FFFFFFFu) == 0 ||
                                    (reply.signature.backendWord & 0x7FFFFFFFu) > 255))
    std::abort();  // an accepted backend count is 1 to 255
}

void Cipher(const uint8_t* data, size_t size) {
  static Blowfish_State* state = [] {
    auto* made = new Blowfish_State;
    Blowfish_SetConstant(0x0123456789ABCDEFull);
    Blowfish_Init(*made, 7, 8);
    return made;
  }();
  QByteArray token(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QByteArray copy = token;
  auto* bytes = reinterpret_cast<uint8_t*>(token.data());
  Blowfish_DecipherToken(*state, static_cast<uint32_t>(token.size()), bytes);
  Blowfish_EncipherToken(*state, static_cast<uint32_t>(token.size()), bytes);
  if (token != copy) std::abort();
}

// Values through one context until the stream fails or ends.
void Values(const uint8_t* data, size_t size) {
  static Holders* holders = new Holders;
  if (size < 1) return;
  HolderRunTime_Base* holder = data[0] % 4 == 0   ? static_cast<HolderRunTime_Base*>(&holders->numbers)
                               : data[0] % 4 == 1 ? static_cast<HolderRunTime_Base*>(&holders->strings)
                               : data[0] % 4 == 2 ? static_cast<HolderRunTime_Base*>(&holders->pairs)
                                                  : static_cast<HolderRunTime_Base*>(&holders->nested);
  bool compress = (data[0] & 0x10) == 0;
  FastMemory_Pool arena;
  Compressable_Context* context = Compressable_Context::Create(arena, 1, 0);
  {
    ReadToken reader(data + 1, static_cast<uint32_t>(size - 1));
    for (int i = 0; i < 1000 && reader.IsOk() && !reader.IsAtEnd(); ++i) {
      Recno_RebuildTable cache;
      Recno_Ref value = holder->GetCommunicator()->Receive(context, compress, reader, cache);
      if (value) value->Text();
    }
    reader.SetOk();
  }
  Compressable_Context::Destroy(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = Fuzz_Init({});
  Fuzz_TrimLogs(directory);
  if (size < 1) return 0;
  AutoUnlocker frame;
  switch (data[0] % 4) {
    case 0: Frames(data + 1, size - 1); break;
    case 1: Reply(data + 1, size - 1); break;
    case 2: Cipher(data + 1, size - 1); break;
    default: Values(data + 1, size - 1); break;
  }
  return 0;
}
