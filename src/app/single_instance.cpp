#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <cerrno>
#include <cstring>

namespace pelmaro {
namespace {

Q_LOGGING_CATEGORY(lcInstance, "pelmaro.instance", QtWarningMsg)

constexpr QByteArrayView kRaise = "raise";
constexpr qsizetype kMaxRequest = 1024;
constexpr int kReachTimeoutMs = 5000;

// Tokens go into the environment of the running instance: printable ASCII without blanks only.
bool IsPlausibleToken(QByteArrayView token) {
  if (token.size() > 512) return false;
  for (char c : token) {
    if (c < '!' || c > '~') return false;
  }
  return true;
}

}  // namespace

SingleInstance::SingleInstance(QString base) : base_(std::move(base)) {}

SingleInstance::~SingleInstance() {
  server_.close();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

QString SingleInstance::DefaultBase() {
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::tempPath();
  return QStringLiteral("%1/pelmaro-%2").arg(folder).arg(::geteuid());
}

QString SingleInstance::SocketPath() const { return base_ + QStringLiteral(".socket"); }

SingleInstance::Claim SingleInstance::ClaimInstance() {
  const Claim claim = ClaimLock();
  if (claim == Claim::kOurs) Listen();
  return claim;
}

SingleInstance::Claim SingleInstance::ClaimLock() {
  const QByteArray lock_path = QFile::encodeName(base_ + QStringLiteral(".lock"));
  // No symlinks and only a file of our own: the fallback folder is shared with other users.
  const int fd = ::open(lock_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    qCWarning(lcInstance, "cannot open %s: %s", lock_path.constData(), strerror(errno));
    return Claim::kUnavailable;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    qCWarning(lcInstance, "%s is not a lock file of this user", lock_path.constData());
    ::close(fd);
    return Claim::kUnavailable;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool taken = errno == EWOULDBLOCK;
    ::close(fd);
    return taken ? Claim::kRunning : Claim::kUnavailable;
  }
  lock_fd_ = fd;
  return Claim::kOurs;
}

void SingleInstance::Listen() {
  // Holding the lock proves that no instance lives, so a socket found now was left by a crash.
  QLocalServer::removeServer(SocketPath());
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (server_.listen(SocketPath())) {
    qCInfo(lcInstance, "listening on %s", qUtf8Printable(SocketPath()));
    AcceptConnections();
  } else {
    qCWarning(lcInstance, "cannot listen on %s: %s", qUtf8Printable(SocketPath()),
              qUtf8Printable(server_.errorString()));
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
            QByteArray token = line.mid(kRaise.size()).trimmed();
            if (!IsPlausibleToken(token)) token.clear();
            qCInfo(lcInstance, "raise requested by another start");
            emit RaiseRequested(token);
          }
        }
        if (socket->bytesAvailable() > kMaxRequest) socket->abort();
      });
    }
  });
}

bool SingleInstance::AskRunningToRaise(const QByteArray& activation_token) {
  QLocalSocket socket;
  // The running instance may hold the lock a moment before it listens.
  const QDeadlineTimer deadline(kReachTimeoutMs);
  for (;;) {
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
    socket.abort();
    if (deadline.hasExpired()) {
      qCWarning(lcInstance, "Pelmaro is running but does not answer on %s",
                qUtf8Printable(SocketPath()));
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
