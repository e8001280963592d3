// connect/remote.cpp - files read from web servers.
#include "connect/remote.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslError>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>
#include <map>

#include "error/errors.h"
#include "runtime/sysseams.h"
#include "util/alarm.h"

namespace {

enum class State { kPending, kComplete, kFailed };
struct Entry {
  State state = State::kPending;
  std::string body;
};

// Lives for the process: bodies are fetched once per run.
std::map<std::string, Entry>& Cache() {
  static auto* cache = new std::map<std::string, Entry>;
  return *cache;
}
// Each reply answers the request it was made for, whatever URL it reports after a redirect.
std::map<QNetworkReply*, std::string>& Requests() {
  static auto* requests = new std::map<QNetworkReply*, std::string>;
  return *requests;
}
QNetworkAccessManager* manager = nullptr;

// What the log may show of a URL.
std::string ForLog(const QUrl& url) { return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString(); }
std::string ForLog(const std::string& key) { return ForLog(QUrl(QString::fromStdString(key), QUrl::TolerantMode)); }

// Qt's error texts hold whole URLs (the one asked for, or where a redirect
// led), user info and query included: every URL in the text is shown as
// ForLog shows it.
std::string ErrorForLog(const QString& text) {
  static const QRegularExpression url(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S+"));
  QString shown;
  qsizetype done = 0;
  for (QRegularExpressionMatchIterator at = url.globalMatch(text); at.hasNext();) {
    QRegularExpressionMatch match = at.next();
    shown += text.mid(done, match.capturedStart() - done);
    shown += QString::fromStdString(ForLog(QUrl(match.captured(), QUrl::TolerantMode)));
    done = match.capturedEnd();
  }
  shown += text.mid(done);
  return shown.toStdString();
}

void Finished(QNetworkReply* reply) {
  auto found = Requests().find(reply);
  if (found == Requests().end()) return;
  const std::string key = std::move(found->second);
  Requests().erase(found);
  const std::string shown = ForLog(key);
  Entry& entry = Cache()[key];
  if (reply->error() != QNetworkReply::NoError) {
    Log_Warning("Network error while requesting %s - %u - %s", shown.c_str(), static_cast<unsigned>(reply->error()),
                ErrorForLog(reply->errorString()).c_str());
    Log_Warning("Reply finished %s", shown.c_str());
    // Nothing changed for the readers: they see the empty body until a later read asks again.
    entry.state = State::kFailed;
    entry.body.clear();
  } else {
    Log_Warning("Reply finished %s", shown.c_str());
    const QByteArray body = reply->readAll();
    entry.state = State::kComplete;
    entry.body.assign(body.constData(), body.size());
    Alarm_Signal(-64);
  }
  reply->deleteLater();
}

void SslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
  const std::string shown = ForLog(reply->url());
  for (const QSslError& error : errors)
    Log_Warning("SSL error encountered while requesting %s - %u - %s", shown.c_str(),
                static_cast<unsigned>(error.error()), ErrorForLog(error.errorString()).c_str());
}

void EnsureManager() {
  if (manager) return;
  manager = new QNetworkAccessManager;
  QObject::connect(manager, &QNetworkAccessManager::finished, manager, &Finished);
  QObject::connect(manager, &QNetworkAccessManager::sslErrors, manager, &SslErrors);
  Log_Warning("Build SSL version %s", QSslSocket::sslLibraryBuildVersionString().toStdString().c_str());
  Log_Warning("Run-Time SSL version %s", QSslSocket::sslLibraryVersionString().toStdString().c_str());
}

// The entry of a read: absent or failed ones start a request and answer nothing yet.
const Entry* Lookup(const String& url) {
  const std::string key = Remote_Key(url.ToStd());
  auto found = Cache().find(key);
  if (found == Cache().end() || found->second.state == State::kFailed) {
    LowFile_RemoteRequest(key);
    return nullptr;
  }
  return &found->second;
}

}  // namespace

std::string Remote_Key(const std::string& url) {
  return QUrl(QString::fromStdString(url), QUrl::TolerantMode).toString().toStdString();
}

void LowFile_RemoteRequest(const std::string& key) {
  auto [entry, inserted] = Cache().try_emplace(key);
  if (!inserted && entry->second.state != State::kFailed) return;   // in flight or stored: asked once
  Log_Warning("Requesting url %s", ForLog(key).c_str());
  entry->second = {};
  EnsureManager();
  QNetworkReply* reply = manager->get(QNetworkRequest(QUrl(QString::fromStdString(key), QUrl::TolerantMode)));
  Requests()[reply] = key;
}

size_t Remote_PendingCount() { return Requests().size(); }

uint32_t LowFile_RemoteSize(const String& url) {
  const Entry* entry = Lookup(url);
  return entry ? static_cast<uint32_t>(entry->body.size()) : 0;
}

String LowFile_GetRemoteLargeBlock(const String& url, uint32_t block) {
  const Entry* entry = Lookup(url);
  const uint32_t offset = (block - 1) * kRemote_BlockSize;   // wraps for block 0, as the file blocks do
  if (!entry || offset >= entry->body.size()) return String::FromBytes("", 0);
  const size_t size = std::min<size_t>(kRemote_BlockSize, entry->body.size() - offset);
  return String::FromBytes(entry->body.data() + offset, static_cast<uint32_t>(size));
}

void Remote_Install() {
  SystemFunctions_Remote remote{};
  remote.remoteSize = LowFile_RemoteSize;
  remote.getRemoteLargeBlock = LowFile_GetRemoteLargeBlock;
  SystemFunctions_InstallRemote(&remote);
}
