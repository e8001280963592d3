// Remote files against a small HTTP server of the test on a loopback port: one request per URL, the
// body read in blocks once it has arrived, the alarm bit that makes the readers look again, the
// errors logged without user info and query, and a failed URL asked again.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <map>
#include <memory>
#include <string>

#include "connect/connect_support.h"
#include "connect/remote.h"
#include "support/tempdir.h"
#include "testpeer/testpeer.h"
#include "type/strings_.h"
#include "util/alarm.h"

namespace {

// Answers every GET with the body and counts the requests.
class HttpServer {
 public:
  explicit HttpServer(std::string body) : body_(std::move(body)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          request_ += socket->readAll().toStdString();
          if (request_.find("\r\n\r\n") == std::string::npos) return;
          ++requests;
          lastRequest = request_;
          request_.clear();
          const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                   "\r\nConnection: close\r\n\r\n";
          socket->write((head + body_).data(), static_cast<qint64>(head.size() + body_.size()));
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path; }

  int requests = 0;
  std::string lastRequest;

 private:
  QTcpServer server_;
  std::string body_;
  std::string request_;
};

class Watcher : public Alarm_Event {
 public:
  void Fire() override { ++fired; }
  int fired = 0;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Body(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 32768) % 26);
  return body;
}

class RemoteTest : public testing::Test {
 protected:
  void SetUp() override { ConnectTest_EnsureApplication(); }
  void TearDown() override { ConnectTest_FlushDeletes(); }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }
  uint32_t Size(const std::string& url) {
    AutoUnlocker frame;
    return LowFile_RemoteSize(String::FromBytes(url.data(), url.size()));
  }
  std::string Block(const std::string& url, uint32_t n) {
    AutoUnlocker frame;
    return LowFile_GetRemoteLargeBlock(String::FromBytes(url.data(), url.size()), n).ToStd();
  }
  TempDataDir dir_;
};

TEST_F(RemoteTest, FirstReadRequestsOnceAndTheReplyMakesTheReadersLookAgain) {
  const std::string body = Body(70000);
  HttpServer server(body);
  static Watcher watcher;   // a subscription outlives its subscriber
  if (!Alarm_IsSubscribed(&watcher)) Alarm_Subscribe(&watcher, -64);
  Alarm_Tick();
  watcher.fired = 0;

  const std::string url = server.Url("/file.bin?token=secret");
  const std::string port = std::to_string(QUrl(QString::fromStdString(url)).port());
  const std::string userUrl = "http://joe:pw@127.0.0.1:" + port + "/other.bin?x=secret";
  EXPECT_EQ(0u, Size(url));
  EXPECT_EQ("", Block(url, 1));   // pending: nothing new is asked
  EXPECT_EQ(1u, Remote_PendingCount());
  ASSERT_TRUE(testpeer::WaitFor([&] { return Remote_PendingCount() == 0; }));
  EXPECT_EQ(1, server.requests);
  EXPECT_NE(std::string::npos, server.lastRequest.find("GET /file.bin?token=secret HTTP/1.1"));
  EXPECT_TRUE(Alarm_Tick());
  EXPECT_EQ(1, watcher.fired);

  EXPECT_EQ(70000u, Size(url));
  EXPECT_EQ(body.substr(0, 32768), Block(url, 1));
  EXPECT_EQ(body.substr(32768, 32768), Block(url, 2));
  EXPECT_EQ(body.substr(65536), Block(url, 3));
  EXPECT_EQ("", Block(url, 4));
  EXPECT_EQ("", Block(url, 0));
  EXPECT_EQ(1, server.requests);   // stored: never asked again

  // Another spelling of the same URL shares the key.
  const std::string spelled = "HTTP://127.0.0.1:" + port + "/file.bin?token=secret";
  EXPECT_EQ(Remote_Key(url), Remote_Key(spelled));
  EXPECT_EQ(70000u, Size(spelled));

  // The log shows no query and no user info.
  EXPECT_EQ(0u, Size(userUrl));
  ASSERT_TRUE(testpeer::WaitFor([&] { return Remote_PendingCount() == 0; }));
  const std::string log = Warnings();
  const std::string shown = server.Url("/file.bin");
  EXPECT_EQ(1u, Count(log, "Requesting url " + shown + "\n")) << log;
  EXPECT_NE(std::string::npos, log.find("Reply finished " + shown + "\n")) << log;
  EXPECT_EQ(1u, Count(log, "Requesting url " + server.Url("/other.bin") + "\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("secret")) << log;
  EXPECT_EQ(std::string::npos, log.find("joe")) << log;
  EXPECT_NE(std::string::npos, log.find("Build SSL version ")) << log;
}

TEST_F(RemoteTest, AFailedRequestLogsItsErrorStoresNothingAndIsAskedAgain) {
  // A port that nobody listens on: taken from a server that is closed again.
  quint16 port = 0;
  {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    port = closed.serverPort();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/gone?q=1";
  EXPECT_EQ(0u, Size(url));
  ASSERT_TRUE(testpeer::WaitFor([&] { return Remote_PendingCount() == 0; }));
  EXPECT_EQ(0u, Size(url));   // asked again
  EXPECT_EQ(1u, Remote_PendingCount());
  ASSERT_TRUE(testpeer::WaitFor([&] { return Remote_PendingCount() == 0; }));
  const std::string log = Warnings();
  const std::string shown = "http://127.0.0.1:" + std::to_string(port) + "/gone";
  EXPECT_EQ(2u, Count(log, "Requesting url " + shown + "\n")) << log;
  EXPECT_EQ(2u, Count(log, "Network error while requesting " + shown + " - 1 - ")) << log;
}

// Answers each path with its own status line and headers, and no body.
class StatusServer {
 public:
  StatusServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          std::string request = socket->readAll().toStdString();
          size_t from = request.find(' ') + 1;
          std::string path = request.substr(from, request.find_first_of(" ?", from) - from);
          std::string head = heads.count(path) ? heads[path] : "HTTP/1.1 404 Not Found\r\n";
          head += "Content-Length: 0\r\nConnection: close\r\n\r\n";
          socket->write(head.data(), static_cast<qint64>(head.size()));
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  std::string Url(const std::string& userInfo, const std::string& path) const {
    return "http://" + userInfo + "127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  std::map<std::string, std::string> heads;   // path -> status line and headers

 private:
  QTcpServer server_;
};

// Qt's error texts hold the whole URL; the log shows every URL, the one
// asked for and the one a redirect led to, without user info and query.
TEST_F(RemoteTest, AnErrorLineShowsNoUserInfoAndNoQueryOfAnyUrl) {
  StatusServer server;
  server.heads["/moved"] = "HTTP/1.1 302 Found\r\nLocation: " + server.Url("clerk:hunter2@", "/missing?token=abc") + "\r\n";
  const struct {
    std::string asked;
    std::string shown;   // the URL shown for the request
  } cases[] = {
      {server.Url("clerk:hunter2@", "/missing?token=abc"), server.Url("", "/missing")},
      {server.Url("clerk@", "/missing?token=abc"), server.Url("", "/missing")},
      {server.Url("clerk:hunter2@", "/moved?token=abc"), server.Url("", "/moved")},
  };
  std::map<std::string, size_t> lines;   // error lines expected per URL shown
  for (const auto& c : cases) {
    EXPECT_EQ(0u, Size(c.asked));
    ASSERT_TRUE(testpeer::WaitFor([&] { return Remote_PendingCount() == 0; })) << c.asked;
    EXPECT_EQ(++lines[c.shown], Count(Warnings(), "Network error while requesting " + c.shown + " - ")) << Warnings();
  }
  const std::string log = Warnings();
  EXPECT_EQ(3u, Count(log, "Network error while requesting ")) << log;
  EXPECT_NE(std::string::npos, log.find(server.Url("", "/missing") + " ")) << "Qt's text names the URL: " << log;
  for (const char* secret : {"clerk", "hunter2", "token", "abc"})
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret << " in " << log;
}

}  // namespace
