// Registries: preparation, activation passes, start passes and serials.
#include "util/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/rw.h"
#include "support/tempdir.h"

namespace {

// Checks the registries that objects join when they are constructed and that one global call then
// walks, along with queued activation, serial numbers and deletion through a root type. Prepared
// and Activated objects append a line to the shared events vector, so a whole sequence of calls
// can be compared at once. Tests that read the vector must clear it first, because it outlives
// them.
std::vector<std::string> events;

class Prepared : public Preparable {
 public:
  Prepared(std::string name, bool spawn) : name_(std::move(name)), spawn_(spawn) {}
  void Prepare() override {
    events.push_back("prepare " + name_);
    // The child registers while the pass is still running and lands behind b, so it is prepared
    // last. It gets false for spawn, which ends the chain.
    if (spawn_) child_ = new Prepared(name_ + ".child", false);
  }

 private:
  std::string name_;
  bool spawn_;
  Prepared* child_ = nullptr;
};

TEST(PreparableTest, RegisteredDuringThePassArePreparedInIt) {
  events.clear();
  Prepared a("a", true), b("b", false);
  Preparable_PrepareAll();
  EXPECT_EQ((std::vector<std::string>{"prepare a", "prepare b", "prepare a.child"}), events);
  events.clear();
  Preparable_PrepareAll();
  EXPECT_TRUE(events.empty());
}

class Activated : public Recursive {
 public:
  Activated(std::string name, Activated* next) : name_(std::move(name)), next_(next) {}
  void Activate(Object*, const Recursive_Arguments& arguments) override {
    events.push_back("activate " + name_ + " " + std::to_string(arguments.size()));
    if (next_) Enqueue(next_, nullptr, Recursive_Arguments{});
  }

 private:
  std::string name_;
  Activated* next_;
};

class RecursiveTest : public DataDirTest {};

TEST_F(RecursiveTest, ActivationThatEnqueuesRunsASecondPass) {
  events.clear();
  Activated second("second", nullptr);
  Activated first("first", &second);
  int x = 0;
  // Activate reports only how many arguments it got: two here, none for the object it enqueues
  // itself.
  Recursive::Enqueue(&first, nullptr, Recursive_Arguments{&x, &x});
  Recursive_ActivateAll();
  EXPECT_EQ((std::vector<std::string>{"activate first 2", "activate second 0"}), events);
  // A pass leaves an ActivateAll line in the log. The second search starts behind the first hit,
  // so it succeeds only if another pass ran.
  std::string log = ZuvTest_ReadFile(dir_.File("warnings.log"));
  size_t one = log.find(" : ActivateAll\n");
  ASSERT_NE(std::string::npos, one);
  EXPECT_NE(std::string::npos, log.find(" : ActivateAll\n", one + 1));
}

TEST(RecursiveFlags, TestAndSet) {
  Activated object("x", nullptr);
  EXPECT_FALSE(object.TestAndSet(2));
  EXPECT_TRUE(object.TestAndSet(2));
  // Asking for 3 tests bits 1 and 2 together, and bit 2 is already set, so one overlapping bit is
  // enough for true. Bit 4 is still clear afterwards.
  EXPECT_TRUE(object.TestAndSet(3));
  EXPECT_FALSE(object.TestAndSet(4));
}

class Started : public Startable {
 public:
  void Start() override { ++starts; }
  int starts = 0;
};

TEST(StartableTest, OnePassPerRequest) {
  Started kept;
  Started* gone = new Started;
  Startable_RequestStart();
  Startable_RequestStart();
  // Destruction has to take the object out of the registry, or StartAll would call Start on freed
  // memory. The two requests above merge into one pass, which uses them up.
  delete gone;
  Startable_StartAll();
  EXPECT_EQ(1, kept.starts);
  Startable_StartAll();
  EXPECT_EQ(1, kept.starts);
}

class CountingWriter : public Writable {
 public:
  void Write(const void* source, uint32_t n) override { bytes.append(static_cast<const char*>(source), n); }
  std::string bytes;
};

TEST(StableTest, SerialsCountFromOne) {
  // The serial counter is global, so it is reset to make 1 and 2 predictable whatever ran before.
  Stable_ResetSerials();
  Stable first, second;
  EXPECT_EQ(1u, first.Serial());
  EXPECT_EQ(2u, second.Serial());
  CountingWriter writer;
  Stable_WriteSerial(&second, writer);
  // A null object is written as serial 0, which no object gets since counting starts at 1.
  Stable_WriteSerial(nullptr, writer);
  EXPECT_EQ(std::string("\x02\0\0\0\0\0\0\0", 8), writer.bytes);
}

TEST(DistinctTest, DeleteThroughTheRoot) {
  struct Counted : Distinct {
    explicit Counted(int& deleted) : deleted_(deleted) {}
    ~Counted() override { ++deleted_; }
    int& deleted_;
  };
  int deleted = 0;
  Distinct_Delete(new Counted(deleted));
  Distinct_Delete(nullptr);
  EXPECT_EQ(1, deleted);
}

}  // namespace
