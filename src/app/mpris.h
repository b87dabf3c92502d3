#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "player/player.h"

namespace pelmaro {

class Wave;

// The window on the session bus as the MPRIS 2 media player org.mpris.MediaPlayer2.pelmaro, which
// a desktop's sound menu and media keys drive. Every call goes the way of the window's own button
// or slider, once the call has been answered; what it reports comes from the player's and the
// device's state, and every change of it is announced. Without a session bus, or when the bus
// refuses the name, it stays off.
class Mpris final : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  explicit Mpris(Wave& wave);
  ~Mpris() override;
  Mpris(const Mpris&) = delete;
  Mpris& operator=(const Mpris&) = delete;

  bool OnBus() const { return !connection_name_.isEmpty(); }

  // The root interface.
  void Raise();
  void Quit();

  // The player interface; times in microseconds. What acts is called by the bus's adaptors
  // after they have answered.
  QString PlaybackStatus() const;
  QVariantMap Metadata() const;
  qlonglong Position() const;
  bool FileOpen() const;
  bool CanGoNext() const;
  bool CanGoPrevious() const;
  QString LoopStatus() const;  // "None", "Track" or "Playlist"
  void SetLoopStatus(const QString& status);
  double Volume() const;  // 0 to 1
  void SetVolume(double volume);
  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  void Next();
  void Previous();
  void Seek(qlonglong offset_us);
  void SetPosition(const QString& track_id, qlonglong position_us);
  void OpenUri(const QString& uri);

 signals:
  void Seeked(qlonglong position_us);

 private:
  // What the player interface announces when it changes.
  struct Announced {
    QString status;
    int track = 0;
    QString path;
    qlonglong length_us = 0;
    QString title;  // the file's own texts, empty where it has none
    QString artist;
    QString comment;
    bool file_open = false;
    bool can_go_next = false;
    bool can_go_previous = false;
    QString loop_status;
    double volume = 1.0;
  };

  void OnPlayerChange(PlayerChange change);
  void Publish();
  Announced Current() const;
  QString TrackId() const;
  QVariantMap MetadataOf(const Announced& state) const;

  Wave& wave_;
  QString connection_name_;  // empty while off the bus
  int track_ = 0;            // counts the files opened: each is a track of its own
  Announced announced_;
  bool publish_queued_ = false;
  bool seeked_ = false;
};

}  // namespace pelmaro
