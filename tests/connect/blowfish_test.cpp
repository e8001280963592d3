// The cipher: the published vector, the tail rule, and agreement with the
// test peer's own Blowfish (OpenSSL's) on the signature-and-constant key.
#include "connect/blowfish.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdlib>

#include "support/tempdir.h"
#include "testpeer/testpeer.h"

namespace {

// Compares the cipher with fixed bytes and with a second implementation in the test peer. Encipher
// and Decipher take the token by value and change their copy in place, so the plain text is still
// there to compare with. The cipher constant is shared by the whole process: a test sets it before
// Blowfish_Init and clears it at its end.
QByteArray Encipher(const Blowfish_State& state, QByteArray token) {
  Blowfish_EncipherToken(state, static_cast<uint32_t>(token.size()), reinterpret_cast<uint8_t*>(token.data()));
  return token;
}

QByteArray Decipher(const Blowfish_State& state, QByteArray token) {
  Blowfish_DecipherToken(state, static_cast<uint32_t>(token.size()), reinterpret_cast<uint8_t*>(token.data()));
  return token;
}

TEST(Blowfish, AllZeroKeyGivesThePublishedVectorAsLittleEndianHalves) {
  Blowfish_State state;
  const uint32_t key[4] = {0, 0, 0, 0};
  Blowfish_InitKey(state, key);
  uint32_t left = 0, right = 0;
  Blowfish_Encipher(state, left, right);
  EXPECT_EQ(0x4EF99745u, left);
  EXPECT_EQ(0x6198DD78u, right);
  // The left half 0x4EF99745 is stored low byte first, as 45 97 F9 4E.
  EXPECT_EQ(QByteArray::fromHex("4597F94E78DD9861"), Encipher(state, QByteArray(8, '\0')));
}

TEST(Blowfish, TokensOfEveryTailLengthMatchThePeerAndComeBack) {
  Blowfish_SetConstant(0x0123456789ABCDEFull);
  Blowfish_State state;
  Blowfish_Init(state, 7, 0x11223344);
  testpeer::Cipher peer(7, 0x11223344, 0x0123456789ABCDEFull);
  QByteArray plain;
  // Covers up to three whole 8-byte blocks and tails of 0 to 7 bytes. At length 13, bytes 0 to 7
  // are a block and 8 to 12 the tail.
  for (int length = 0; length <= 25; ++length) {
    QByteArray enciphered = Encipher(state, plain);
    EXPECT_EQ(peer.Encipher(plain), enciphered) << length;
    EXPECT_EQ(plain, Decipher(state, enciphered)) << length;
    EXPECT_EQ(plain, peer.Decipher(enciphered)) << length;
    // The tail after the last whole block is only inverted.
    for (int i = length & ~7; i < length; ++i)
      EXPECT_EQ(static_cast<char>(~plain[i]), enciphered[i]) << length << " " << i;
    plain.append(static_cast<char>(length * 37 + 1));
  }
  // One byte is all tail, so the result does not depend on the key.
  EXPECT_EQ(QByteArray::fromHex("FF"), Encipher(state, QByteArray::fromHex("00")));
  Blowfish_ClearConstant();
}

TEST(Blowfish, TheConstantDecidesTheKey) {
  Blowfish_State a, b;
  Blowfish_SetConstant(1);
  Blowfish_Init(a, 7, 8);
  // The first state is already keyed and must keep the key made from constant 1.
  Blowfish_SetConstant(2);
  Blowfish_Init(b, 7, 8);
  EXPECT_NE(Encipher(a, QByteArray(8, 'x')), Encipher(b, QByteArray(8, 'x')));
  Blowfish_ClearConstant();
}

class BlowfishSetting : public DataDirTest {
 protected:
  // The variable and the constant outlive a test, so both are removed even after a failed check.
  void TearDown() override {
    unsetenv("ZUV_CIPHER_CONSTANT");
    Blowfish_ClearConstant();
  }
};

TEST_F(BlowfishSetting, TheConstantIsReadFromTheEnvironmentAndNeverLogged) {
  const struct {
    const char* text;
    bool present;
  } cases[] = {
      {"0123456789abcdef", true}, {"0x0123456789ABCDEF", true}, {"0123456789abcde", false},
      {"0123456789abcdef0", false}, {"0123456789abcdeg", false}, {"", false},
  };
  // The refused texts follow two accepted ones, so a failed load must also drop the constant
  // loaded before it.
  for (const auto& c : cases) {
    setenv("ZUV_CIPHER_CONSTANT", c.text, 1);
    Blowfish_LoadConstant();
    EXPECT_EQ(c.present, Blowfish_HasConstant()) << c.text;
  }
  unsetenv("ZUV_CIPHER_CONSTANT");
  Blowfish_LoadConstant();
  EXPECT_FALSE(Blowfish_HasConstant());
  std::string log = ZuvTest_ReadFile(dir_.File("warnings.log"));
  EXPECT_THAT(log, testing::HasSubstr("ZUV_CIPHER_CONSTANT is not 16 hexadecimal digits: ignored"));
  // These fifteen digits begin each of the non-empty refused texts, so a log line quoting one
  // would be found.
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("0123456789abcde")));
}

}  // namespace
