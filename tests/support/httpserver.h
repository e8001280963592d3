// A small HTTP server of the test on a loopback port for the remote-file tests of the connection and
// the GUI: it answers every GET with one body and counts the requests.
//
// Header only: only the tests that include it link Qt Network through their layer.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>
#include <utility>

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
          const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body_;
          socket->write(reply.data(), static_cast<qint64>(reply.size()));
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }

  int requests = 0;          // GETs answered
  std::string lastRequest;   // the head of the last one

 private:
  QTcpServer server_;
  std::string body_;
  std::string request_;   // what has come of the request being read
};
