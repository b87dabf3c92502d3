/*
 * Settles by a file lock which start runs, and carries a later start's request to it over a local
 * socket. ClaimInstance makes the lock and Adopt keeps it; only the holder listens, and turns a
 * request line into the RaiseRequested signal. A later start calls AskRunningToRaise, which blocks
 * without needing an event loop and sends one line, "raise" or "raise TOKEN".
 */
#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <string>
#include <utility>

#include "player/texts.h"
#include "settings/store_file.h"

namespace pelmaro {
namespace {

Q_LOGGING_CATEGORY(lcInstance, "pelmaro.instance", QtWarningMsg)

constexpr QByteArrayView kRaise = "raise";
constexpr qsizetype kMaxRequest = 1024;
constexpr int kReachTimeoutMs = 5000;

// Tokens go into the environment of the running instance: printable ASCII without blanks only.
bool IsPlausibleToken(QByteArrayView token) {
  // An empty token passes, as the loop finds nothing to refuse; the sender therefore tests for it
  // separately.
  if (token.size() > 512) return false;
  for (char c : token) {
    if (c < '!' || c > '~') return false;
  }
  return true;
}

}  // namespace

SingleInstance::SingleInstance(QString base) : base_(std::move(base)) {}

// The socket closes while lock_ is still there, since members are destroyed only after this body.
SingleInstance::~SingleInstance() { server_.close(); }

QString SingleInstance::DefaultBase() { return QFile::decodeName(DefaultInstanceBase().c_str()); }

QString SingleInstance::SocketPath() const { return base_ + QStringLiteral(".socket"); }

SingleInstance::Claim SingleInstance::ClaimInstance() {
  return Adopt(InstanceLock(QFile::encodeName(base_ + QStringLiteral(".lock")).toStdString()));
}

SingleInstance::Claim SingleInstance::Adopt(InstanceLock lock) {
  lock_ = std::move(lock);
  if (lock_.claim() == Claim::kOurs) Listen();
  return lock_.claim();
}

void SingleInstance::Listen() {
  // Holding the lock proves that no instance lives, so a socket found now was left by a crash.
  QLocalServer::removeServer(SocketPath());
  // Must be set before listen, which creates the socket with these access rights.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (server_.listen(SocketPath())) {
    qCInfo(lcInstance, "listening on %s", qUtf8Printable(SocketPath()));
    AcceptConnections();
  } else {
    // The lock stays held without a socket: this instance runs on, and a later start gives up
    // after kReachTimeoutMs.
    const std::string line =
        TextOf(Text::kInstanceCannotListen, StoredLanguageIsGerman(),
               {SocketPath().toStdString(), server_.errorString().toStdString()});
    qCWarning(lcInstance, "%s", line.c_str());
  }
}

void SingleInstance::AcceptConnections() {
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
          const QByteArray line = socket->readLine(kMaxRequest).trimmed();
          const QByteArrayView request(line);
          if (request == kRaise || request.startsWith("raise ")) {
            // For "raise abc", mid(5) leaves " abc", trimmed to "abc". A refused token still
            // raises the window, only without it.
            QByteArray token = line.mid(kRaise.size()).trimmed();
            if (!IsPlausibleToken(token)) token.clear();
            qCInfo(lcInstance, "raise requested by another start");
            emit RaiseRequested(token);
          }
        }
        // No newline is left in the buffer here, so more than 1024 bytes are one unfinished line,
        // which could otherwise keep growing.
        if (socket->bytesAvailable() > kMaxRequest) socket->abort();
      });
    }
  });
}

bool SingleInstance::AskRunningToRaise(const QByteArray& activation_token) {
  QLocalSocket socket;
  // The running instance may hold the lock a moment before it listens.
  const QDeadlineTimer deadline(kReachTimeoutMs);
  // One deadline covers all attempts and the writing after them; abort resets the socket so that
  // it can connect anew.
  for (;;) {
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
    socket.abort();
    if (deadline.hasExpired()) {
      const std::string line = TextOf(Text::kInstanceNotAnswering, StoredLanguageIsGerman(),
                                      {SocketPath().toStdString()});
      qCWarning(lcInstance, "%s", line.c_str());
      return false;
    }
    QThread::msleep(20);
  }
  QByteArray request = kRaise.toByteArray();
  if (IsPlausibleToken(activation_token) && !activation_token.isEmpty()) {
    request += ' ' + activation_token;
  }
  socket.write(request + '\n');
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
  }
  socket.disconnectFromServer();
  return true;
}

}  // namespace pelmaro
