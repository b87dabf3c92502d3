#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include "app/instance_lock.h"

namespace pelmaro {

// One running instance per user. The first start holds a lock for as long as it lives and listens
// on a local socket; a later start finds the lock taken and asks, over the socket, for the running
// window to come to the front. The kernel drops the lock of a process that dies, so a crashed
// instance never blocks the next start, and the lock settles a race of two starts.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  using Claim = InstanceLock::Claim;

  // `base` is the lock's and the socket's path without their endings.
  explicit SingleInstance(QString base);
  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // $XDG_RUNTIME_DIR/pelmaro-UID, or the same in the temporary folder when there is none.
  static QString DefaultBase();

  // Takes the lock and, when it is ours, listens.
  Claim ClaimInstance();
  // The same with a lock claimed before.
  Claim Adopt(InstanceLock lock);
  // For a later start: the request to the running instance, with the desktop's activation token
  // of this start (may be empty). False when the instance cannot be reached in time.
  bool AskRunningToRaise(const QByteArray& activation_token);

 signals:
  // Another start asked for the window. `activation_token` is empty or a checked token.
  void RaiseRequested(const QByteArray& activation_token);

 private:
  void Listen();
  void AcceptConnections();
  QString SocketPath() const;

  QString base_;
  InstanceLock lock_;
  QLocalServer server_;
};

}  // namespace pelmaro
