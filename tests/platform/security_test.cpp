// Security contexts with a scripted GSS-API: the step rules (kept answers, skipped and ended steps, one
// step at a time in the process), the states the statuses lead to with their log lines, the source
// name of an accepted negotiation, refused input, and one initiating step through the real library.
#include <gtest/gtest.h>

#include <gssapi/gssapi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "platform/security.h"
#include "support/tempdir.h"
#include "util/alarm.h"

namespace {

using namespace std::string_literals;

// One scripted answer of the library for a step: its major status and output token.
struct Scripted {
  OM_uint32 major;
  std::string token;
};
// The library calls run on a worker thread, and apart from hold this state has no lock: a test
// fills the script before a step starts and reads lastInput and the counters only once the step
// has been collected.
std::deque<Scripted> script;
std::string lastInput;
std::atomic<bool> hold{false};   // the worker waits inside the call while set
int deletes = 0;
int names = 0;   // imported names not yet released
// Its address serves as the non-null handle for names and contexts alike; nothing here reads
// through it.
char nameObject;

// Copies the text into malloc memory, because ReleaseBuffer hands the pointer to free. The length
// alone marks the end, no zero is appended.
void Fill(gss_buffer_t buffer, const std::string& text) {
  buffer->length = text.size();
  buffer->value = text.empty() ? nullptr : std::malloc(text.size());
  if (!text.empty()) std::memcpy(buffer->value, text.data(), text.size());
}
// Common body of Init and Accept: records the input token, consumes the front script entry and
// turns it into output and status. The minor status is 7 in each case, a number the failure test
// looks for in the log.
OM_uint32 Next(OM_uint32* minor, gss_ctx_id_t* context, gss_buffer_t input, gss_buffer_t output) {
  while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  lastInput.assign(static_cast<const char*>(input->value) ? static_cast<const char*>(input->value) : "",
                   input->length);
  // A step beyond the end of the script fails instead of calling front on an empty deque, which
  // would be undefined.
  const Scripted answer = script.empty() ? Scripted{GSS_S_FAILURE, ""} : script.front();
  if (!script.empty()) script.pop_front();
  if (*context == GSS_C_NO_CONTEXT) *context = reinterpret_cast<gss_ctx_id_t>(&nameObject);
  Fill(output, answer.token);
  *minor = 7;
  return answer.major;
}
OM_uint32 Init(OM_uint32* minor, gss_ctx_id_t* context, gss_name_t target, gss_buffer_t input, gss_buffer_t output) {
  EXPECT_NE(GSS_C_NO_NAME, target);
  return Next(minor, context, input, output);
}
OM_uint32 Accept(OM_uint32* minor, gss_ctx_id_t* context, gss_buffer_t input, gss_name_t* source,
                 gss_buffer_t output) {
  *source = reinterpret_cast<gss_name_t>(&nameObject);
  // Counted on each accepting step, also one that only continues, so a negotiation of two steps
  // must release two names.
  ++names;
  return Next(minor, context, input, output);
}
bool refuseImport = false;
OM_uint32 Import(OM_uint32* minor, gss_buffer_t, gss_name_t* imported) {
  *minor = 0;
  if (refuseImport) return GSS_S_BAD_NAME;
  *imported = reinterpret_cast<gss_name_t>(&nameObject);
  ++names;
  return GSS_S_COMPLETE;
}
OM_uint32 DisplayName(OM_uint32* minor, gss_name_t, gss_buffer_t text) {
  *minor = 0;
  Fill(text, "alice@EXAMPLE.ORG");
  return GSS_S_COMPLETE;
}
// Two texts for a major status, one for a minor one.
OM_uint32 DisplayStatus(OM_uint32* minor, OM_uint32 status, int type, OM_uint32* messageContext, gss_buffer_t text) {
  *minor = 0;
  if (type == GSS_C_GSS_CODE) {
    // The message context is the GSS-API's loop marker: from 0 this gives part 0 and sets 1, from
    // 1 it gives part 1 and sets 0, which ends the caller's loop.
    Fill(text, "major " + std::to_string(status) + " part " + std::to_string(*messageContext));
    *messageContext = *messageContext == 0 ? 1 : 0;
  } else {
    Fill(text, "minor " + std::to_string(status));
    *messageContext = 0;
  }
  return GSS_S_COMPLETE;
}
OM_uint32 Delete(OM_uint32* minor, gss_ctx_id_t* context) {
  *minor = 0;
  ++deletes;
  *context = GSS_C_NO_CONTEXT;
  return GSS_S_COMPLETE;
}
OM_uint32 ReleaseName(OM_uint32* minor, gss_name_t* name) {
  *minor = 0;
  --names;
  *name = GSS_C_NO_NAME;
  return GSS_S_COMPLETE;
}
OM_uint32 ReleaseBuffer(OM_uint32* minor, gss_buffer_t buffer) {
  *minor = 0;
  std::free(buffer->value);
  buffer->value = nullptr;
  buffer->length = 0;
  return GSS_S_COMPLETE;
}
// The functions are matched to the fields by position, so their order here must follow
// Security_Gss. Static storage keeps the table alive for the worker.
constexpr Security_Gss kScripted = {Init, Accept, Import, DisplayName, DisplayStatus, Delete, ReleaseName, ReleaseBuffer};

class Watcher : public Alarm_Event {
 public:
  void Fire() override { ++fired; }
  int fired = 0;
};

class SecurityTest : public testing::Test {
 protected:
  void SetUp() override {
    Security_SetGss(&kScripted);
    script.clear();
    hold = false;
    refuseImport = false;
    deletes = 0;
    names = 0;
    // The watcher is static, so it is still subscribed from the previous test; the tick then fires
    // what that test left pending before the count starts at zero.
    if (!Alarm_IsSubscribed(&watcher)) Alarm_Subscribe(&watcher, -32);
    Alarm_Tick();
    watcher.fired = 0;
  }
  void TearDown() override {
    // Order matters: a held worker would never finish, so hold drops before the wait, and the
    // names are counted and the library switched back only after the step has ended.
    hold = false;
    WaitForPoll();
    EXPECT_EQ(0, names);   // every imported or received name released
    Security_SetGss(nullptr);
  }
  // Polls as the main steps do until the running step has been collected.
  bool WaitForPoll() {
    // Gives up after 5000 polls with a millisecond between them, at least five seconds. With no
    // step running the result is true at once.
    for (int i = 0; i < 5000 && Security_IsRunning(); ++i) {
      if (Security_Poll()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !Security_IsRunning();
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }
  // A unique negotiation name per test: the maps live for the process.
  std::string Name(const char* suffix) {
    return std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
  }

  static Watcher watcher;
  TempDataDir dir_;
};
Watcher SecurityTest::watcher;

using Answer = std::optional<std::string>;

// Each question carries the negotiation name, a zero byte and the data: the target for the first
// initiating step, the peer's token for later ones. Asking starts a step and yields nothing;
// asking again after the collection yields the kept answer, a state letter (C continue, S success,
// E error) followed by the token.
TEST_F(SecurityTest, InitiatingStepsAreKeptSkippedStepsWaitAndAnEndedNegotiationStartsNothing) {
  const std::string name = Name("");
  script = {{GSS_S_CONTINUE_NEEDED, "tok1"}, {GSS_S_COMPLETE, "tok2"}};
  // The s suffix keeps the zero byte, at which a plain literal would end. The next letter must not
  // be an octal digit, or it would join the escape.
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kInitiate, name + "\0HTTP@server.example"s, 1));
  EXPECT_TRUE(Security_IsRunning());
  // The same step asked while running is not started twice: tok2 is still in the script for step
  // 2.
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kInitiate, name + "\0HTTP@server.example"s, 1));
  ASSERT_TRUE(WaitForPoll());
  EXPECT_EQ("", lastInput);   // the first initiating step has no input token
  EXPECT_TRUE(Alarm_Tick());
  EXPECT_EQ(1, watcher.fired);
  EXPECT_EQ(Answer("Ctok1"), Security_Negotiate(Security_Side::kInitiate, name + "\0ignored"s, 1));

  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kInitiate, name + "\0peer"s, 3));   // skips step 2
  EXPECT_FALSE(Security_IsRunning());
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kInitiate, name + "\0peer token"s, 2));
  ASSERT_TRUE(WaitForPoll());
  EXPECT_EQ("peer token", lastInput);
  EXPECT_EQ(Answer("Stok2"), Security_Negotiate(Security_Side::kInitiate, name, 2));
  EXPECT_EQ(Answer("Ctok1"), Security_Negotiate(Security_Side::kInitiate, name, 1));   // a later step finished
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kInitiate, name + "\0more"s, 3));
  EXPECT_FALSE(Security_IsRunning());
  EXPECT_EQ(1, deletes);   // the context goes with the success

  const std::string log = Warnings();
  EXPECT_NE(std::string::npos, log.find("GSS targetname=HTTP@server.example\n")) << log;
  EXPECT_NE(std::string::npos, log.find("GSS continue\n")) << log;
  EXPECT_NE(std::string::npos, log.find("GSS success\n")) << log;
}

TEST_F(SecurityTest, OneStepRunsAtATimeInTheWholeProcess) {
  const std::string first = Name("a"), second = Name("b");
  script = {{GSS_S_COMPLETE, "one"}, {GSS_S_COMPLETE, "two"}};
  hold = true;
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kInitiate, first + "\0svc@a"s, 1));
  // This request is dropped, not queued, and takes no script entry, so "two" is left for the
  // repeat below.
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kAccept, second + "\0token"s, 1));
  EXPECT_FALSE(Security_Poll());   // still inside the library
  hold = false;
  ASSERT_TRUE(WaitForPoll());
  EXPECT_EQ(Answer("Sone"), Security_Negotiate(Security_Side::kInitiate, first, 1));
  // The second name was not started: it starts when asked again.
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kAccept, second + "\0token"s, 1));
  EXPECT_TRUE(Security_IsRunning());
  ASSERT_TRUE(WaitForPoll());
  EXPECT_EQ(Answer("Stwo"), Security_Negotiate(Security_Side::kAccept, second + "\0token"s, 1));
}

TEST_F(SecurityTest, AnAcceptedNegotiationNamesItsSourceOnlyAfterSuccess) {
  const std::string name = Name("");
  // An empty token on success leaves the bare letter S as the answer.
  script = {{GSS_S_CONTINUE_NEEDED, "a1"}, {GSS_S_COMPLETE, ""}};
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kAccept, name + "\0in1"s, 1));
  ASSERT_TRUE(WaitForPoll());
  EXPECT_EQ(Answer("Ca1"), Security_Negotiate(Security_Side::kAccept, name, 1));
  EXPECT_EQ(std::nullopt, Security_GetSourceName(name));
  EXPECT_EQ(std::nullopt, Security_GetSourceName(Name("unknown")));
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kAccept, name + "\0in2"s, 2));
  ASSERT_TRUE(WaitForPoll());
  EXPECT_EQ(Answer("S"), Security_Negotiate(Security_Side::kAccept, name, 2));
  EXPECT_EQ(Answer("alice@EXAMPLE.ORG"), Security_GetSourceName(name));
  EXPECT_NE(std::string::npos, Warnings().find("GSS Accept source name = alice@EXAMPLE.ORG\n"));
}

// Errors, statuses of supplementary bits only, refused names and oversized tokens all end in "E".
TEST_F(SecurityTest, FailuresEndTheNegotiationInErrorWithTheLibrarysTexts) {
  script = {{GSS_S_FAILURE, "err"}};
  const std::string failed = Name("failed");
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kInitiate, failed + "\0svc@host"s, 1));
  ASSERT_TRUE(WaitForPoll());
  EXPECT_EQ(Answer("Eerr"), Security_Negotiate(Security_Side::kInitiate, failed, 1));
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kInitiate, failed + "\0again"s, 2));
  EXPECT_FALSE(Security_IsRunning());
  const std::string log = Warnings();
  // GSS_S_FAILURE is routine error 13 in the upper half, 13 << 16, so the log shows 851968.
  const std::string major = std::to_string(GSS_S_FAILURE);
  EXPECT_NE(std::string::npos, log.find("GSS error " + major + " : 7\n")) << log;
  EXPECT_NE(std::string::npos, log.find("major: major " + major + " part 0\n")) << log;
  EXPECT_NE(std::string::npos, log.find("major: major " + major + " part 1\n")) << log;
  EXPECT_NE(std::string::npos, log.find("minor: minor 7\n")) << log;

  // This status has no error bits, but it is neither complete nor continue-needed, so it ends in
  // E.
  script = {{GSS_S_DUPLICATE_TOKEN, "dup"}};
  const std::string supplementary = Name("supplementary");
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kAccept, supplementary + "\0t"s, 1));
  ASSERT_TRUE(WaitForPoll());
  EXPECT_EQ(Answer("Edup"), Security_Negotiate(Security_Side::kAccept, supplementary, 1));

  refuseImport = true;
  // The import happens inside this call, so the answer comes at once, without a worker or a token.
  EXPECT_EQ(Answer("E"), Security_Negotiate(Security_Side::kInitiate, Name("refused") + "\0bad name"s, 1));
  EXPECT_FALSE(Security_IsRunning());
  refuseImport = false;

  // The limit covers the token alone, without name and zero byte: 30001 bytes are refused in the
  // call and 30000 start a step, which TearDown collects.
  EXPECT_EQ(Answer("E"), Security_Negotiate(Security_Side::kAccept, Name("long") + '\0' + std::string(30001, 'x'), 1));
  EXPECT_FALSE(Security_IsRunning());
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kAccept, Name("fits") + '\0' + std::string(30000, 'x'), 1));
  EXPECT_TRUE(Security_IsRunning());
}

// The MIT library itself, without credentials or a KDC: the first step fails with its texts logged.
TEST_F(SecurityTest, TheRealLibraryEndsAnUnreachableTargetInError) {
  Security_SetGss(nullptr);
  // Neither file exists, so tickets or settings of the machine cannot change the outcome. The
  // variables are set before the step starts, as the library reads them from the environment.
  setenv("KRB5CCNAME", ("FILE:" + dir_.File("no-cache")).c_str(), 1);
  setenv("KRB5_CONFIG", dir_.File("no-krb5.conf").c_str(), 1);
  const std::string name = Name("");
  EXPECT_EQ(std::nullopt, Security_Negotiate(Security_Side::kInitiate, name + "\0HTTP@nowhere.invalid"s, 1));
  ASSERT_TRUE(WaitForPoll());
  const Answer answer = Security_Negotiate(Security_Side::kInitiate, name, 1);
  ASSERT_TRUE(answer);
  EXPECT_EQ('E', answer->front());
  const std::string log = Warnings();
  EXPECT_NE(std::string::npos, log.find("GSS error ")) << log;
  EXPECT_NE(std::string::npos, log.find("major: ")) << log;
  unsetenv("KRB5CCNAME");
  unsetenv("KRB5_CONFIG");
}

}  // namespace
