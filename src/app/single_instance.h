#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace pelmaro {

// One running instance per user. The first start holds a lock for as long as it lives and listens
// on a local socket; a later start finds the lock taken and asks, over the socket, for the running
// window to come to the front. The kernel drops the lock of a process that dies, so a crashed
// instance never blocks the next start, and the lock settles a race of two starts.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    kOurs,         // this process is the instance
    kRunning,      // another process is; ask it to come to the front and end
    kUnavailable,  // no lock can be had (an unusable folder); run on alone
  };

  // `base` is the lock's and the socket's path without their endings.
  explicit SingleInstance(QString base);
  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // $XDG_RUNTIME_DIR/pelmaro-UID, or the same in the temporary folder when there is none.
  static QString DefaultBase();

  // Takes the lock; no Qt application is needed yet. Then, for the instance, Listen.
  Claim ClaimLock();
  void Listen();
  // Both at once.
  Claim ClaimInstance();
  // For a later start: the request to the running instance, with the desktop's activation token
  // of this start (may be empty). False when the instance cannot be reached in time.
  bool AskRunningToRaise(const QByteArray& activation_token);

 signals:
  // Another start asked for the window. `activation_token` is empty or a checked token.
  void RaiseRequested(const QByteArray& activation_token);

 private:
  void AcceptConnections();
  QString SocketPath() const;

  QString base_;
  int lock_fd_ = -1;
  QLocalServer server_;
};

}  // namespace pelmaro
