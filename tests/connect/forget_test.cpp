// Tests of the invalidation registry and consumer, and of the resetable list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/forget.h"
#include "protocol_fixture.h"
#include "runtime/numberho.h"
#include "type/strings_.h"
#include "util/readtok.h"

namespace {

// The endpoint name and payload of a client message token of one backend.
std::string Body(const QByteArray& token, int offset = 4) {
  // Reads the name's length at offset, then the name, and shows whatever follows as hex after a
  // '|'. The default offset steps over the four-byte word at the start of the token.
  uint32_t length = HeadWord(token, offset);
  return token.mid(offset + 4, length).toStdString() + "|" + Hex(token.mid(offset + 4 + length));
}

// Natural records; every forget is noted.
class NoteForgets : public Forgetable_Readable {
 public:
  NoteForgets(std::string_view name, ConstantHolder_Adaptor& naturals)
      : Forgetable_Readable(name), naturals_(naturals) {}
  // Notes the records in the order they are forgotten, with "-" for a null record, so the tests
  // can check order and repeats as well as presence.
  void Forget(const Recno_Ref& record) override {
    AutoUnlocker frame;
    forgotten.push_back(record ? record->Text().ToStd() : "-");
  }
  Recno_Ref ReadKey(Readable& stream) override { return naturals_.Read(stream); }
  std::vector<std::string> forgotten;

 private:
  ConstantHolder_Adaptor& naturals_;
};

class ForgetTest : public ProtocolTest {
 protected:
  using ProtocolTest::Receive;
  void SetUp() override {
    ProtocolTest::SetUp();
    Make();
  }
  // As at the run's stop: the engine goes before the endpoints it names.
  void TearDown() override {
    Protocol_Destroy();
    readables.clear();
    ProtocolTest::TearDown();
  }
  // The connection, protocol and store are flushed before the engine goes, since what is not
  // written by then cannot be read back. Make then builds endpoints with the same names, through
  // which the reloaded registrations reach their records.
  void RestartAll() {
    Protocol_FlushConnections();
    Protocol_SaveState();
    Store_FlushAll();
    Protocol_Destroy();
    readables.clear();
    Restart(false);
    Make();
  }
  void Make() {
    // The old endpoints must end before new ones with the same names are built, because a name
    // goes on finding its first holder.
    readables.clear();
    readables.push_back(std::make_unique<NoteForgets>("A-CONNECT-FORGET", naturals));
    readables.push_back(std::make_unique<NoteForgets>("B-CONNECT-FORGET", naturals));
  }
  // An answer's key list (hex) and the record it brought, registered for the readable.
  void Answer(NoteForgets& readable, const std::string& keys, uint32_t record, uint32_t server = 1,
               uint8_t backend = 0) {
    QByteArray bytes = QByteArray::fromHex(keys.c_str());
    ReadToken reader(bytes.constData(), static_cast<uint32_t>(bytes.size()));
    // The keys read here are not passed on as an argument; RegisterKeys picks them up by itself.
    // The two calls therefore belong together, with no other key list read in between.
    ASSERT_TRUE(Forgetable_ReadKeyList(reader));
    Forgetable_RegisterKeys(readable, naturals.MakeNatural(record), server, backend);
  }
  // Builds the body of a changes answer: the number of ranges, the first and last key of each,
  // then the change number. The range 9 to 9 with change 40 gives 1, 9, 9, 40, and no ranges with
  // change 77 gives 0, 77.
  std::string Changes(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t change) {
    ServerToken t;
    t.Natural(static_cast<uint32_t>(ranges.size()));
    for (auto [first, last] : ranges) t.Natural(first).Natural(last);
    t.Natural(change);
    return t.bytes.toStdString();
  }
  NoteForgets& A() { return *readables[0]; }
  NoteForgets& B() { return *readables[1]; }

  ConstantHolder_Adaptor naturals;
  std::vector<std::unique_ptr<NoteForgets>> readables;
};

TEST_F(ForgetTest, AKeyListIsAscendingNaturalsEndedByZero) {
  struct Case {
    const char* hex;
    bool ok;
    uint32_t left;   // bytes not consumed
  } cases[] = {
      {"00000000", true, 0},
      {"05000000 09000000 0c000000 00000000 aa", true, 1},
      {"05000000 05000000 00000000", false, 4},
      {"09000000 05000000 00000000", false, 4},
      {"05000000", false, 0},
  };
  // A key that is not greater than the one before stops the reading at once: 5, 5, 0 fails after
  // eight bytes and leaves the ending zero unread. A list without its zero fails with nothing
  // left, and a byte behind a proper end stays for the next reader.
  for (const Case& c : cases) {
    QByteArray bytes = QByteArray::fromHex(QByteArray(c.hex).replace(' ', ""));
    ReadToken reader(bytes.constData(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(c.ok, Forgetable_ReadKeyList(reader)) << c.hex;
    EXPECT_EQ(c.left, reader.Remaining()) << c.hex;
    reader.SetOk();
  }
}

TEST_F(ForgetTest, TheFirstAnswerRegistersTheBackendAndARangeForgetsItsRecordsOnce) {
  Open();
  // Record 7 of A now hangs on keys 5, 9 and 12. As this is the backend's first answer, it also
  // sends the question for changes since number 0.
  Answer(A(), "05000000 09000000 0c000000 00000000", 7);
  EXPECT_TRUE(Logged("Registering backend 1 0 0"));
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("CHANGES-QUESTION|00 00 00 00", Body(sent[0]));
  Answer(A(), "09000000 00000000", 8);
  Answer(B(), "0c000000 0d000000 00000000", 7);
  EXPECT_EQ(1u, sent.size()) << "one question per new backend";

  // 9 names two records of A: each is forgotten once.
  Receive(Message(1, "CHANGES-ANSWER", Changes({{9, 9}, {8, 9}}, 40)));
  // The range 9 to 9 reaches both records and uses up their entries for key 9, so the overlapping
  // range 8 to 9 finds nothing more.
  EXPECT_EQ((std::vector<std::string>{"7", "8"}), A().forgotten);
  EXPECT_TRUE(B().forgotten.empty());
  ASSERT_EQ(1u, Forgetable_Backends().size());
  EXPECT_EQ(40u, Forgetable_Backends()[0].lastChange);

  // The entries of 5 and 12 stay: a range over 12 forgets record 7 of A and of B again.
  Receive(Message(2, "CHANGES-ANSWER", Changes({{12, 20}}, 41)));
  EXPECT_EQ((std::vector<std::string>{"7", "8", "7"}), A().forgotten);
  // B's record 7 was registered under 12 and 13, both inside the range, and is still forgotten
  // once.
  EXPECT_EQ((std::vector<std::string>{"7"}), B().forgotten);
  Receive(Message(3, "CHANGES-ANSWER", Changes({{1, 100}}, 42)));
  EXPECT_EQ((std::vector<std::string>{"7", "8", "7", "7"}), A().forgotten) << "key 5 was left";
  EXPECT_EQ(1u, B().forgotten.size()) << "13 went with 12's block";
  EXPECT_FALSE(Protocol_IsSuspended(1));
}

// The cursor left on a registered key below the next range seeks that range anew.
TEST_F(ForgetTest, TwoRangesWithARegisteredKeyBetweenThemForgetOnlyTheirOwnRecords) {
  Open();
  Answer(A(), "05000000 00000000", 1);
  Answer(A(), "09000000 00000000", 2);
  Answer(A(), "0c000000 00000000", 3);
  // The first range takes key 5. The second starts at 10 and must pass over the registered 9 to
  // reach 12, so records 1 and 3 go and record 2 stays.
  Receive(Message(1, "CHANGES-ANSWER", Changes({{1, 6}, {10, 20}}, 50)));
  EXPECT_EQ((std::vector<std::string>{"1", "3"}), A().forgotten);
  EXPECT_FALSE(Protocol_IsSuspended(1));
  // Keys 5 and 12 are used up, so the outer ranges find nothing and the middle one reaches record
  // 2.
  Receive(Message(2, "CHANGES-ANSWER", Changes({{1, 6}, {9, 9}, {10, 20}}, 51)));
  EXPECT_EQ((std::vector<std::string>{"1", "3", "2"}), A().forgotten) << "only key 9 was left";
}

TEST_F(ForgetTest, TheRegistryAndTheDependenciesSurviveARestart) {
  Open();
  Answer(A(), "05000000 00000000", 3);
  Receive(Message(1, "CHANGES-ANSWER", Changes({}, 77)));
  EXPECT_TRUE(A().forgotten.empty()) << "count 0 only stores the change number";
  // The question sent at registration is confirmed here, so it is no longer outstanding when the
  // client restarts.
  Receive(Confirmation(1));
  RestartAll();
  Open();
  Forgetable_Consumer_AskChanges(1);
  Forgetable_Consumer_AskChanges(2);
  // The confirmation of the server's last message, then one question: server 2 has no backend.
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(1u | kProtocol_ConfirmBit, HeadWord(sent[0]));
  // 4d is 77, the change number stored before the restart: the client asks from where it stopped
  // and not from 0.
  EXPECT_EQ("CHANGES-QUESTION|4d 00 00 00", Body(sent[1]));
  // Forgetting record 3 shows that the entry for key 5 was reloaded along with the backend.
  Receive(Message(2, "CHANGES-ANSWER", Changes({{5, 5}}, 78)));
  EXPECT_EQ((std::vector<std::string>{"3"}), A().forgotten);
}

TEST_F(ForgetTest, AReadOnlyAnswerAndAnUnregisteredBackendChangeNothing) {
  Open();
  Answer(A(), "05000000 00000000", 3);
  Receive(Message(1, "CHANGES-ANSWER", Changes({{5, 5}}, 9)));
  // The first answer used up the entry for key 5. It is registered again so that the repeated
  // message would have something to forget if it were not read only.
  Answer(A(), "05000000 00000000", 3);
  // Number 1 again: seen before, read only.
  Receive(Message(1, "CHANGES-ANSWER", Changes({{5, 5}}, 10)));
  EXPECT_EQ(1u, A().forgotten.size());
  EXPECT_EQ(9u, Forgetable_Backends()[0].lastChange);
  EXPECT_FALSE(Protocol_IsSuspended(1));

  // A server may not stop the client: an unregistered backend fails the stream.
  Open(2);
  // Server 2 has no registered backend, so its answer suspends that connection. A's entry for key
  // 5 belongs to server 1 and stays untouched.
  Receive(Message(1, "CHANGES-ANSWER", Changes({{5, 5}}, 10)), 2);
  EXPECT_TRUE(Logged("changes from unregistered backend"));
  EXPECT_TRUE(Protocol_IsSuspended(2));
  EXPECT_EQ(1u, A().forgotten.size());
}

TEST_F(ForgetTest, DroppingAServerForgetsItsBackendsOnly) {
  Open(1);
  Open(2);
  // The same key is registered for both servers with different records, so the record forgotten
  // later tells whose entry was used.
  Answer(A(), "05000000 00000000", 3, 1);
  Answer(A(), "05000000 00000000", 4, 2);
  // Drops the two registration questions, so the count below covers just what is sent after server
  // 1 is dropped.
  sent.clear();
  Forgetable_DropServer(1);
  ASSERT_EQ(1u, Forgetable_Backends().size());
  EXPECT_EQ(2u, Forgetable_Backends()[0].server);
  // Server 2's entry must still work after the drop. Record 3 would show up here if the entries of
  // server 1 had stayed or the servers were mixed up.
  Receive(Message(1, "CHANGES-ANSWER", Changes({{5, 5}}, 1)), 2);
  EXPECT_EQ((std::vector<std::string>{"4"}), A().forgotten);

  Answer(A(), "06000000 00000000", 3, 1);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("CHANGES-QUESTION|00 00 00 00", Body(sent[0])) << "registered again, from 0";
  EXPECT_EQ(2u, Forgetable_Backends()[0].index) << "a new index";
}

// Answers with a fixed state and writes its name to a log shared by several objects, which shows
// the order of resets across them. The log is not owned and must outlive the object.
class NoteResets : public Resetable {
 public:
  NoteResets(uint32_t server, bool local, std::vector<std::string>* log, std::string name)
      : Resetable(server), local_(local), log_(log), name_(std::move(name)) {}
  bool HasLocalChanges() override { return local_; }
  void Reset() override { log_->push_back(name_); }

 private:
  bool local_;
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(ResetableTest, AServerIsAskedAndResetAloneInConstructionOrder) {
  std::vector<std::string> log;
  {
    NoteResets a(1, false, &log, "a"), b(2, true, &log, "b"), c(1, false, &log, "c");
    // The changes of b belong to server 2 and must not count for server 1. Server 3 has no objects
    // at all, which also gives false.
    EXPECT_FALSE(Resetable_HasLocalChanges(1));
    EXPECT_TRUE(Resetable_HasLocalChanges(2));
    EXPECT_FALSE(Resetable_HasLocalChanges(3));
    Resetable_ResetServer(1);
    // b was built between a and c but belongs to the other server, so it is passed over and the
    // order of the rest is kept.
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), log);
  }
  // b reported local changes as long as it lived, so false here means that its destructor took it
  // off the list.
  EXPECT_FALSE(Resetable_HasLocalChanges(2)) << "the list goes with the objects";
}

}  // namespace
