// The connection's hot paths beside a peer in the same run: whole-token
// Blowfish against OpenSSL's Blowfish in ECB mode on the same key, and the
// raw TCP framing of 10^5 small tokens against a plain length-prefixed reader
// over the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstring>

#include "connect/blowfish.h"
#include "connect/channel.h"

namespace {

constexpr int kTokenBytes = 1024;
constexpr int kTokens = 1024;  // 1 MB in all

// Tokens of 1 MB, filled with a repeatable pattern.
QList<QByteArray> Megabyte() {
  QList<QByteArray> tokens;
  uint32_t seed = 12345;
  for (int t = 0; t < kTokens; ++t) {
    QByteArray token(kTokenBytes, Qt::Uninitialized);
    for (char& c : token) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 24);
    }
    tokens.append(token);
  }
  return tokens;
}

// The 16-byte key both sides use: the signature values 7 and 8, the constant's low and high words, each big-endian.
const unsigned char kKey[16] = {0, 0, 0, 7, 0, 0, 0, 8, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};

void BM_Blowfish_Zuv(benchmark::State& state) {
  Blowfish_SetConstant(0x0123456789ABCDEFull);
  Blowfish_State cipher;
  Blowfish_Init(cipher, 7, 8);
  QList<QByteArray> tokens = Megabyte();
  bool encipher = state.range(0) == 0;
  for (auto _ : state) {
    for (QByteArray& token : tokens) {
      auto* bytes = reinterpret_cast<uint8_t*>(token.data());
      if (encipher) Blowfish_EncipherToken(cipher, kTokenBytes, bytes);
      else Blowfish_DecipherToken(cipher, kTokenBytes, bytes);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kTokens * kTokenBytes);
  state.SetLabel(encipher ? "encipher" : "decipher");
}
BENCHMARK(BM_Blowfish_Zuv)->Arg(0)->Arg(1);

void BM_Blowfish_OpenSsl(benchmark::State& state) {
  BF_KEY key;
  BF_set_key(&key, 16, kKey);
  QList<QByteArray> tokens = Megabyte();
  int direction = state.range(0) == 0 ? BF_ENCRYPT : BF_DECRYPT;
  for (auto _ : state) {
    for (QByteArray& token : tokens) {
      auto* bytes = reinterpret_cast<unsigned char*>(token.data());
      for (int at = 0; at < kTokenBytes; at += 8) BF_ecb_encrypt(bytes + at, bytes + at, &key, direction);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kTokens * kTokenBytes);
  state.SetLabel(direction == BF_ENCRYPT ? "encipher" : "decipher");
}
BENCHMARK(BM_Blowfish_OpenSsl)->Arg(0)->Arg(1);

// 10^5 frames of 0 to 40 bytes.
QByteArray Frames() {
  QByteArray stream;
  uint32_t seed = 99;
  for (int t = 0; t < 100000; ++t) {
    seed = seed * 1103515245u + 12345u;
    uint32_t length = (seed >> 16) % 41;
    uint32_t word = length + 4;
    char head[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
                    static_cast<char>(word)};
    stream.append(head, 4);
    stream.append(QByteArray(static_cast<qsizetype>(length), 'x'));
  }
  return stream;
}

void BM_Framing_Zuv(benchmark::State& state) {
  QByteArray stream = Frames();
  for (auto _ : state) {
    QBuffer buffer(&stream);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    Ztp_Framer framer;
    QList<QByteArray> tokens;
    framer.Collect(buffer, tokens);
    benchmark::DoNotOptimize(tokens.size());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Framing_Zuv);

// The plain reader: length words and token copies straight from the bytes.
void BM_Framing_Plain(benchmark::State& state) {
  QByteArray stream = Frames();
  for (auto _ : state) {
    QList<QByteArray> tokens;
    const char* at = stream.constData();
    const char* end = at + stream.size();
    while (end - at >= 4) {
      uint32_t length = static_cast<uint32_t>(static_cast<uint8_t>(at[0])) << 24 |
                        static_cast<uint32_t>(static_cast<uint8_t>(at[1])) << 16 |
                        static_cast<uint32_t>(static_cast<uint8_t>(at[2])) << 8 | static_cast<uint8_t>(at[3]);
      if (length < 4 || static_cast<uint32_t>(end - at) < length) break;
      tokens.append(QByteArray(at + 4, static_cast<qsizetype>(length - 4)));
      at += length;
    }
    benchmark::DoNotOptimize(tokens.size());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Framing_Plain);

}  // namespace

BENCHMARK_MAIN();
