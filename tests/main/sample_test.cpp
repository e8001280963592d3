// The bundled sample application through the real zuv program: the start method's kept data reaches
// the journal, the next start finds it in the data file, and the export job writes it out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "main/apptest.h"
#include "support/loading.h"
#include "support/tempdir.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kSample = std::string(ZUV_SOURCE_DIR) + "/samples/sample.txt";

// A free column's journal line at a natural record.
std::string Line(const char* column, uint32_t record, uint32_t value) {
  auto field = [](uint32_t n) {
    std::string text = std::to_string(n);
    return std::string(10 - text.size(), ' ') + text;
  };
  return std::string(column) + "; C; " + field(record) + "; " + field(value) + "\n";
}

class SampleTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = home_.MakeDir("sample");
    std::string description = ZuvTest_ReadFile(kSample);
    ASSERT_FALSE(description.empty()) << kSample;
    ASSERT_TRUE(ZuvTest_WriteTier(description, dir_ + "/DEFAULT.tier"));
  }
  // One start, ended by SIGTERM once the journal shows the line; the journal as it was then.
  std::string RunUntil(const std::string& line) {
    std::unique_ptr<QProcess> process = home_.Start(dir_, {"-current", "0", "BLIND"});
    EXPECT_TRUE(ZuvTest_WaitForFile(dir_ + "/backup.zbak", line));
    std::string journal = ZuvTest_ReadFile(dir_ + "/backup.zbak");
    kill(static_cast<pid_t>(process->processId()), SIGTERM);
    EXPECT_EQ(0, ZuvHome::Finish(*process).status);
    return journal;
  }

  ZuvHome home_;
  std::string dir_;
};

// The first start inserts 3, 5 and 8 and removes 5; the idle walk journals
// one line per item. The restart takes the other branch, because Started is
// in the data file, and adds 13 to the bag it finds there.
TEST_F(SampleTest, TheStartMethodsBagIsInTheJournalAndAfterARestart) {
  std::string first = RunUntil(Line("Walked", 8, 2));
  EXPECT_THAT(first, HasSubstr(Line("Walked", 3, 2)));
  EXPECT_THAT(first, Not(HasSubstr(Line("Walked", 5, 2))));
  EXPECT_THAT(first, Not(HasSubstr(Line("Walked", 13, 2))));

  std::string second = RunUntil(Line("Walked", 13, 2));
  EXPECT_THAT(second, HasSubstr(Line("Walked", 3, 2)));
  EXPECT_THAT(second, HasSubstr(Line("Walked", 8, 2)));
  EXPECT_THAT(second, Not(HasSubstr(Line("Walked", 5, 2))));
}

// The export job ends the run by itself: the application record's texts as
// lines, the file made when missing and emptied when there (second run).
TEST_F(SampleTest, TheExportJobWritesTheRecordsAndEndsTheRun) {
  const std::string records = "Status: started\nGreeting: hello\nStarted: yes\n";
  // The start state ("Setup::ZvmClone"): a new data file first, then a clean run.
  for (const char* state : {"first start", "after a clean run"}) {
    std::unique_ptr<QProcess> process = home_.Start(dir_, {"-current", "0", "EXPORT", "out.txt", "BLIND"});
    EXPECT_EQ(0, ZuvHome::Finish(*process).status) << state;
    EXPECT_EQ(records + "Start: " + state + "\n", ZuvTest_ReadFile(dir_ + "/out.txt"));
  }
}

}  // namespace
