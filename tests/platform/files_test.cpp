// The file wrappers: joins, reads, writes, seeks and their fatal lines.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/tempdir.h"

namespace {

// Runs the file wrappers against real files, a pipe and directories, checking return values, what
// lands on disk and the code printed on a fatal error. Most tests take scratch paths from the
// fixture's dir_, and the read tests open theirs through OpenWith. A short plain read shows in its
// return value, while File_ReadAll ends the process.
TEST(FilesJoin, OneSeparator) {
  struct {
    const char* directory;
    const char* name;
    const char* path;
  } cases[] = {{"/data", "a.log", "/data/a.log"}, {"/data/", "a.log", "/data/a.log"}, {"", "a.log", "a.log"}};
  for (auto& c : cases) EXPECT_EQ(c.path, File_JoinPath(c.directory, c.name));
}

TEST(FilesPaths, BaseAndRealPath) {
  EXPECT_EQ("zuv", File_BaseName("/usr/bin/zuv"));
  EXPECT_EQ("", File_RealPath("/does/not/exist"));
  EXPECT_EQ("/", File_RealPath("/tmp/.."));
}

class FilesTest : public DataDirTest {
 protected:
  // The caller closes the descriptor. EXPECT is used because ASSERT cannot return from a non-void
  // function.
  int OpenWith(const std::string& content) {
    ZuvTest_WriteFile(dir_.File("f"), content);
    int fd = -1;
    EXPECT_TRUE(File_Open(fd, dir_.File("f").c_str(), O_RDONLY));
    return fd;
  }
};

TEST_F(FilesTest, ReadStopsAtEndOfFile) {
  int fd = OpenWith(std::string(60, 'a'));
  char buffer[100];
  EXPECT_EQ(60, File_Read(fd, buffer, sizeof buffer));
  // The read left the position at 60, so 0 shows that true counts from the start. The next 60
  // shows that false counts from the end, since the current position is now 0.
  EXPECT_EQ(0, File_Seek(fd, 0, true));
  EXPECT_EQ(60, File_Seek(fd, 0, false));
  EXPECT_TRUE(File_Close(fd));
}

TEST_F(FilesTest, ReadAllOfTooShortFileIsFatal) {
  int fd = OpenWith(std::string(60, 'a'));
  char buffer[100];
  // The file ends 40 bytes short. The death happens in a child process, so this one must still
  // close its descriptor.
  EXPECT_DEATH(File_ReadAll(fd, buffer, sizeof buffer), "Error #3fi324");
  File_Close(fd);
}

TEST_F(FilesTest, ReadAllOfBadDescriptorIsFatal) {
  char buffer[10];
  EXPECT_DEATH(File_ReadAll(-1, buffer, sizeof buffer), "Error #3fi323");
  EXPECT_DEATH(File_WriteAll(-1, buffer, sizeof buffer), "Error #3fi358");
}

TEST_F(FilesTest, CreatedFilesAreMode0664AndWritesLand) {
  // With a usual mask of 022, mode 0664 would come out as 0644.
  umask(0);
  int fd = -1;
  ASSERT_TRUE(File_Open(fd, dir_.File("new").c_str(), O_WRONLY | O_CREAT));
  File_WriteAll(fd, "hello", 5);
  EXPECT_TRUE(File_Truncate(fd, 4));
  File_Close(fd);
  struct stat info {};
  ASSERT_EQ(0, stat(dir_.File("new").c_str(), &info));
  EXPECT_EQ(0664u, info.st_mode & 0777);
  EXPECT_EQ("hell", ZuvTest_ReadFile(dir_.File("new")));
  EXPECT_TRUE(File_Rename(dir_.File("new").c_str(), dir_.File("old").c_str()));
  EXPECT_TRUE(File_Remove(dir_.File("old").c_str()));
  EXPECT_FALSE(File_Remove(dir_.File("old").c_str()));
  EXPECT_TRUE(File_MakeDirectory(dir_.File("sub").c_str()));
  EXPECT_TRUE(File_RemoveDirectory(dir_.File("sub").c_str()));
}

// An empty handler is enough: the default action would kill the process, and an ignored signal
// would not interrupt the read.
void OnAlarm(int) {}

// A signal without SA_RESTART interrupts the blocking read; the wrapper
// resumes it and still delivers every byte.
TEST_F(FilesTest, InterruptedReadResumes) {
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  struct sigaction action {};
  action.sa_handler = &OnAlarm;
  sigaction(SIGALRM, &action, nullptr);
  std::thread writer([&] {
    // Gives the main thread time to block in the read before the signal arrives.
    usleep(50000);
    kill(getpid(), SIGALRM);
    usleep(50000);
    ssize_t ignored = write(pipeEnds[1], "abcd", 4);
    (void)ignored;
  });
  char buffer[4];
  File_ReadAll(pipeEnds[0], buffer, 4);
  writer.join();
  EXPECT_EQ(0, std::memcmp(buffer, "abcd", 4));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST_F(FilesTest, AppDataDirectoryIsCreated) {
  // Neither deep nor share is created here, so the call must make the parents too.
  setenv("XDG_DATA_HOME", (dir_.Path() + "/deep/share").c_str(), 1);
  std::string path = File_AppDataDirectory("Sample");
  EXPECT_EQ(dir_.Path() + "/deep/share/Quillmoor/Sample", path);
  struct stat info {};
  EXPECT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777u) << "the data directory is the owner's alone";
  // A name too long for a directory cannot be made: no path.
  EXPECT_EQ("", File_AppDataDirectory(std::string(300, 'n').c_str()));
}

}  // namespace
