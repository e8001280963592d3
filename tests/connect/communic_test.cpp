// Endpoints: the registries by name and by number, and the question endpoints.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/communic.h"
#include "connect/question.h"
#include "persist/store.h"
#include "support/tempdir.h"
#include "util/rw.h"

namespace {

// A readable that does nothing but hold a name: Read ignores its arguments and returns a
// value-initialised result. That lets the tests watch registration, lookup and removal without a
// message being handled.
class Sink : public Communicable_Readable {
 public:
  explicit Sink(std::string_view name) : Communicable_Readable(name) {}
  Communicable_ReadResult Read(Compressable_Context*, bool, Readable&, bool, Communicable_AnswerContext&) override {
    return {};
  }
};

// Asks for a text and keeps what the answers say; the wire payload is the
// stored one behind a marker byte.
class Asking : public Questionable_Asking {
 public:
  explicit Asking(std::string_view base) : Questionable_Asking(base) {}
  std::vector<std::string> answers;

 protected:
  // Puts '>' first and then everything left in stored, so the result differs from the default
  // payload, which is the plain copy: a stored "k" goes out as ">k".
  void WriteQuestionBody(Readable& stored, Compressable_Context*, Writable& out) override {
    out.WriteByte('>');
    std::string text(stored.Remaining(), '\0');
    stored.Read(text.data(), static_cast<uint32_t>(text.size()));
    out.Write(text.data(), static_cast<uint32_t>(text.size()));
  }
  // Takes one length byte and then that many characters. The bytes are consumed in both modes so
  // that the stream ends up at the same place; readOnly holds back just the push_back, and a text
  // cut short is not kept because the stream is no longer ok.
  void ReadAnswer(Compressable_Context*, Readable& payload, bool readOnly) override {
    uint8_t length = payload.ReadByte();
    std::string text(length, '\0');
    payload.Read(text.data(), length);
    if (!readOnly && payload.IsOk()) answers.push_back(text);
  }
};

// What every run of one bytecode builds, in one order.
std::vector<uint32_t> BuildRun() {
  // The serials start over here, so the second run draws 1 to 4 again instead of going on from 5.
  // The three endpoints are locals and are gone before the next run takes their names.
  Stable_ResetSerials();
  Communicable_Writable a("A-CONNECT-SET");
  Sink b("CHANGES-ANSWER");
  Asking c("C-CONNECT-GET");
  // Asking has both a writable and a readable base, each with its own number, so each Number()
  // call must name its base. The writable draws 3 and the readable 4.
  return {a.Number(), b.Number(), c.Communicable_Writable::Number(), c.Communicable_Readable::Number()};
}

TEST(CommunicableTest, NumbersAreTheOrderOfConstructionInEveryRun) {
  std::vector<uint32_t> first = BuildRun();
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), first);
  EXPECT_EQ(first, BuildRun());
}

TEST(CommunicableTest, NamesAndNumbersFindTheFirstEndpoint) {
  Stable_ResetSerials();
  Communicable_Writable writable("SAME");
  Sink readable("SAME");   // a writable and a readable may share a name
  EXPECT_EQ(&readable, Communicable_FindReadable("SAME"));
  EXPECT_EQ(&writable, Communicable_FindWritable(writable.Number()));
  {
    // The later readable does not take over the name: the lookup goes on returning the first
    // holder while both exist.
    Sink second("SAME");
    EXPECT_EQ(&readable, Communicable_FindReadable("SAME"));
  }
  // The later endpoint's end leaves the first one registered.
  EXPECT_EQ(&readable, Communicable_FindReadable("SAME"));
  // A name must match in full, so the prefix "SAM" finds nothing. Number 0 is below the first
  // serial, 1, and 99 was not drawn in this test.
  EXPECT_EQ(nullptr, Communicable_FindReadable("SAM"));
  EXPECT_EQ(nullptr, Communicable_FindWritable(0));
  EXPECT_EQ(nullptr, Communicable_FindWritable(99));
  {
    // Starting the serials over while the first writable is alive forces two writables onto number
    // 1. The older one must stay the one that is found.
    Stable_ResetSerials();
    Communicable_Writable clash("OTHER");   // draws number 1 again
    EXPECT_EQ(&writable, Communicable_FindWritable(1));
  }
  // The end of the clashing writable must not remove the entry for number 1, which belongs to the
  // first one.
  EXPECT_EQ(&writable, Communicable_FindWritable(1));
}

TEST(CommunicableTest, AnEndpointGoneIsNotFound) {
  uint32_t number;
  {
    Communicable_Writable gone("GONE");
    // The number is kept outside the block because the lookup below needs it after the object has
    // ended.
    number = gone.Number();
    Sink sink("GONE");
  }
  EXPECT_EQ(nullptr, Communicable_FindReadable("GONE"));
  EXPECT_EQ(nullptr, Communicable_FindWritable(number));
}

TEST(CommunicableTest, TheDefaultPayloadIsTheStoredBytes) {
  Communicable_Writable writable("W");
  const uint8_t bytes[] = {1, 2, 3};
  Store_DataReader stored;
  stored.Open(bytes, 3);
  WriteToken out;
  writable.WritePayload(stored, nullptr, true, out);
  EXPECT_EQ(std::string("\x01\x02\x03", 3), out.ToString());
  EXPECT_TRUE(stored.IsAtEnd());
}

TEST(CommunicableDeathTest, AReadableWithoutAnswersCannotMakeOne) {
  Sink sink("S");
  Communicable_AnswerContext context;
  WriteToken out;
  // Sink does not override MakeAnswer, so the call reaches the inherited one, which must end the
  // process with this text. The death test runs it in a child process, so the test program itself
  // goes on.
  EXPECT_DEATH(sink.MakeAnswer("unknown", context, 1, 0, out), "Error #7co39");
}

TEST(QuestionableTest, TheEndpointsAreNamedForTheBase) {
  Asking asking("ORDERS-CONNECT-GET");
  EXPECT_EQ("ORDERS-CONNECT-GET-QUESTION", asking.QuestionName());
  EXPECT_EQ("ORDERS-CONNECT-GET-ANSWER", asking.AnswerName());
  // The registry returns the readable part of the object, so the comparison is made with a pointer
  // to that base.
  EXPECT_EQ(static_cast<Communicable_Readable*>(&asking), Communicable_FindReadable("ORDERS-CONNECT-GET-ANSWER"));
  // The question name belongs to the writable half and must not turn up among the readables.
  EXPECT_EQ(nullptr, Communicable_FindReadable("ORDERS-CONNECT-GET-QUESTION"));
  EXPECT_EQ(asking.Communicable_Writable::Number() + 1, asking.Communicable_Readable::Number());
}

TEST(QuestionableTest, TheWirePayloadIsTheOwnersBody) {
  Asking asking("Q");
  const uint8_t bytes[] = {'k'};
  Store_DataReader stored;
  stored.Open(bytes, 1);
  WriteToken out;
  // Called through the writable base, as a sender that knows nothing of questions would do; the
  // virtual call ends in WriteQuestionBody.
  static_cast<Communicable_Writable&>(asking).WritePayload(stored, nullptr, true, out);
  EXPECT_EQ(">k", out.ToString());
}

// An answer is always handled and never answered; read-only leaves the owner as it was.
TEST(QuestionableTest, AnswersReachTheOwner) {
  Asking asking("Q");
  Communicable_Readable& readable = asking;
  Communicable_AnswerContext context;
  // The length byte 2 followed by "ok" makes three bytes.
  ReadToken answer(std::string("\x02ok", 3));
  Communicable_ReadResult result = readable.Read(nullptr, true, answer, false, context);
  EXPECT_TRUE(result.handled);
  EXPECT_FALSE(result.hasAnswer);
  EXPECT_EQ(std::vector<std::string>{"ok"}, asking.answers);
  ReadToken again(std::string("\x02ok", 3));
  readable.Read(nullptr, true, again, true, context);
  // A read-only pass still has to consume the whole answer, although it records nothing.
  EXPECT_TRUE(again.IsAtEnd());
  EXPECT_EQ(1u, asking.answers.size());
}

}  // namespace
