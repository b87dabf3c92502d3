#include "app/mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "app/wave.h"
#include "device/mm_control.h"
#include "player/texts.h"
#include "version.h"

namespace pelmaro {
namespace {

const QString kServiceName = QStringLiteral("org.mpris.MediaPlayer2.pelmaro");
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

constexpr qlonglong kMicrosecondsPerMs = 1000;

// Times from the bus in the device's milliseconds, within what the device takes.
std::int32_t ToMs(qlonglong microseconds) {
  const qlonglong ms = microseconds / kMicrosecondsPerMs;
  return static_cast<std::int32_t>(std::clamp<qlonglong>(
      ms, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Answers the call at once and acts after it, in the order the calls came: a box that the action
// shows (a file that does not play, a setting that could not be saved) waits for the user, not for
// the caller, whose call would time out meanwhile.
template <typename Action>
void AfterReply(Mpris& mpris, Action action) {
  QMetaObject::invokeMethod(&mpris, std::move(action), Qt::QueuedConnection);
}

class RootAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ Yes)
  Q_PROPERTY(bool CanRaise READ Yes)
  Q_PROPERTY(bool HasTrackList READ No)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  explicit RootAdaptor(Mpris& mpris) : QDBusAbstractAdaptor(&mpris), mpris_(mpris) {}

  bool Yes() const { return true; }
  bool No() const { return false; }
  QString Identity() const { return QStringLiteral("Pelmaro"); }
  QString DesktopEntry() const { return QString::fromLatin1(kAppId); }
  QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
  // The types the desktop entry opens.
  QStringList SupportedMimeTypes() const {
    return {QStringLiteral("audio/x-wav"), QStringLiteral("audio/wav"),
            QStringLiteral("audio/vnd.wave")};
  }

 public slots:
  void Raise() { mpris_.Raise(); }
  // Closing the window ends the program.
  void Quit() {
    AfterReply(mpris_, [&mpris = mpris_] { mpris.Quit(); });
  }

 private:
  Mpris& mpris_;
};

class PlayerAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
  Q_PROPERTY(double Rate READ One WRITE IgnoreNumber)
  Q_PROPERTY(bool Shuffle READ No WRITE IgnoreFlag)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ One)
  Q_PROPERTY(double MaximumRate READ One)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ FileOpen)
  Q_PROPERTY(bool CanPause READ FileOpen)
  Q_PROPERTY(bool CanSeek READ FileOpen)
  Q_PROPERTY(bool CanControl READ Yes)

 public:
  explicit PlayerAdaptor(Mpris& mpris) : QDBusAbstractAdaptor(&mpris), mpris_(mpris) {
    setAutoRelaySignals(true);
  }

  QString PlaybackStatus() const { return mpris_.PlaybackStatus(); }
  QString LoopStatus() const { return mpris_.LoopStatus(); }
  void SetLoopStatus(const QString& status) {
    AfterReply(mpris_, [&mpris = mpris_, status] { mpris.SetLoopStatus(status); });
  }
  double One() const { return 1.0; }
  bool No() const { return false; }
  bool Yes() const { return true; }
  QVariantMap Metadata() const { return mpris_.Metadata(); }
  qlonglong Position() const { return mpris_.Position(); }
  double Volume() const { return mpris_.Volume(); }
  void SetVolume(double volume) {
    AfterReply(mpris_, [&mpris = mpris_, volume] { mpris.SetVolume(volume); });
  }
  bool CanGoNext() const { return mpris_.CanGoNext(); }
  bool CanGoPrevious() const { return mpris_.CanGoPrevious(); }
  bool FileOpen() const { return mpris_.FileOpen(); }
  // The player plays at its one rate, in order.
  void IgnoreNumber(double) {}
  void IgnoreFlag(bool) {}

 public slots:
  void Next() { Act(&Mpris::Next); }
  void Previous() { Act(&Mpris::Previous); }
  void Pause() { Act(&Mpris::Pause); }
  void PlayPause() { Act(&Mpris::PlayPause); }
  void Stop() { Act(&Mpris::Stop); }
  void Play() { Act(&Mpris::Play); }
  void Seek(qlonglong Offset) {
    AfterReply(mpris_, [&mpris = mpris_, Offset] { mpris.Seek(Offset); });
  }
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    AfterReply(mpris_, [&mpris = mpris_, track = TrackId.path(), Position] {
      mpris.SetPosition(track, Position);
    });
  }
  // Refused at once where it is no local WAV file; the file opens after the answer.
  void OpenUri(const QString& Uri) { mpris_.OpenUri(Uri); }

 signals:
  // The argument's name is MPRIS's, which the bus shows; moc's definition names it otherwise.
  // NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
  void Seeked(qlonglong Position);

 private:
  void Act(void (Mpris::*action)()) {
    AfterReply(mpris_, [&mpris = mpris_, action] { (mpris.*action)(); });
  }

  Mpris& mpris_;
};

}  // namespace

Mpris::Mpris(Wave& wave) : wave_(wave) {
  new RootAdaptor(*this);
  new PlayerAdaptor(*this);
  wave_.player().Changed = [this](PlayerChange change) { OnPlayerChange(change); };
  announced_ = Current();

  // The bus of the session the program was started in, if any; the program runs as well without.
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (address.isEmpty()) return;
  // Qt names a process's connections once for all of it: this one after the object it serves.
  const QString name =
      QStringLiteral("pelmaro-mpris-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
  QDBusConnection bus = QDBusConnection::connectToBus(address, name);
  if (!bus.isConnected() ||
      !bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors) ||
      !bus.registerService(kServiceName)) {
    QDBusConnection::disconnectFromBus(name);
    return;
  }
  connection_name_ = name;
}

Mpris::~Mpris() {
  wave_.player().Changed = nullptr;
  if (!OnBus()) return;
  QDBusConnection bus(connection_name_);
  bus.unregisterService(kServiceName);
  bus.unregisterObject(kObjectPath);
  QDBusConnection::disconnectFromBus(connection_name_);
}

// A local WAV file opens as a dropped one does, after the call has been answered. Anything else is
// refused.
void Mpris::OpenUri(const QString& uri) {
  const QUrl url(uri);
  const std::string path =
      url.isLocalFile() ? QFile::encodeName(url.toLocalFile()).toStdString() : std::string();
  if (!Player::AcceptsFile(path)) {
    sendErrorReply(QDBusError::NotSupported,
                   QString::fromStdString(TextOf(Text::kOnlyLocalWavFiles, wave_.German())));
    return;
  }
  AfterReply(*this, [this, path] { wave_.player().OpenGivenFile(path); });
}

void Mpris::Raise() { wave_.BringToFront({}); }

void Mpris::Quit() { wave_.close(); }

// MPRIS's Stopped means that Play starts from the beginning, and its clients show the position
// 0 for it; the device's Stop keeps the place Play goes on from, which MPRIS calls Paused.
QString Mpris::PlaybackStatus() const {
  switch (wave_.Device().Mode()) {
    case kModePlaying:
      return QStringLiteral("Playing");
    case kModePaused:
      return QStringLiteral("Paused");
    case kModeStopped:
      if (wave_.player().PlayResumesAt() > 0) return QStringLiteral("Paused");
      break;
    default:
      break;
  }
  return QStringLiteral("Stopped");
}

QVariantMap Mpris::Metadata() const { return MetadataOf(Current()); }

// The file's own title, artist and comment where it has them; its name is the title otherwise.
QVariantMap Mpris::MetadataOf(const Announced& state) const {
  if (!state.file_open) return {};
  QVariantMap metadata{
      {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId()))},
      {QStringLiteral("mpris:length"), state.length_us},
      {QStringLiteral("xesam:title"),
       state.title.isEmpty() ? QFileInfo(state.path).fileName() : state.title},
      {QStringLiteral("xesam:url"), QString::fromUtf8(QUrl::fromLocalFile(state.path).toEncoded())},
  };
  if (!state.artist.isEmpty()) {
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{state.artist});
  }
  if (!state.comment.isEmpty()) {
    metadata.insert(QStringLiteral("xesam:comment"), QStringList{state.comment});
  }
  return metadata;
}

// While nothing plays, where Play goes on from.
qlonglong Mpris::Position() const {
  const std::int32_t ms = wave_.Device().Mode() == kModePlaying ? wave_.Device().Position()
                                                                : wave_.player().PlayResumesAt();
  return ms * kMicrosecondsPerMs;
}

bool Mpris::FileOpen() const { return wave_.Device().Mode() != kModeNotReady; }

// As the Playback menu offers them: only where the step opens another file.
bool Mpris::CanGoNext() const { return wave_.player().CanRun(Command::kNext); }

bool Mpris::CanGoPrevious() const { return wave_.player().CanRun(Command::kPrevious); }

// A command whose button is disabled does nothing, as a click on that button would.
void Mpris::Play() {
  if (wave_.Device().CanPlay()) wave_.player().TransportClick(TransportButton::kPlay);
}

void Mpris::Pause() {
  if (wave_.Device().CanPause()) wave_.player().TransportClick(TransportButton::kPause);
}

void Mpris::PlayPause() {
  if (wave_.Device().Mode() == kModePlaying) {
    Pause();
  } else {
    Play();
  }
}

void Mpris::Stop() {
  if (wave_.Device().CanStop()) wave_.player().TransportClick(TransportButton::kStop);
}

void Mpris::Next() { wave_.player().Run(Command::kNext); }

void Mpris::Previous() { wave_.player().Run(Command::kPrevious); }

// A seek past the end goes on to the next file, one before the start goes to the start.
void Mpris::Seek(qlonglong offset_us) {
  if (!FileOpen()) return;
  const qlonglong target_us = Position() + offset_us;
  if (target_us > wave_.Device().Length() * kMicrosecondsPerMs) {
    Next();
    return;
  }
  wave_.player().SeekTo(ToMs(std::max<qlonglong>(target_us, 0)));
}

// A track id of a file that is no longer open is a stale request, and a place outside the file
// none at all: both do nothing.
void Mpris::SetPosition(const QString& track_id, qlonglong position_us) {
  if (!FileOpen() || track_id != TrackId()) return;
  if (position_us < 0 || position_us > wave_.Device().Length() * kMicrosecondsPerMs) return;
  wave_.player().SeekTo(ToMs(position_us));
}

QString Mpris::LoopStatus() const {
  switch (wave_.player().Loop()) {
    case LoopMode::kTrack:
      return QStringLiteral("Track");
    case LoopMode::kPlaylist:
      return QStringLiteral("Playlist");
    case LoopMode::kNone:
      break;
  }
  return QStringLiteral("None");
}

// A status that MPRIS does not name changes nothing.
void Mpris::SetLoopStatus(const QString& status) {
  if (status == QLatin1String("None")) {
    wave_.player().SetLoop(LoopMode::kNone);
  } else if (status == QLatin1String("Track")) {
    wave_.player().SetLoop(LoopMode::kTrack);
  } else if (status == QLatin1String("Playlist")) {
    wave_.player().SetLoop(LoopMode::kPlaylist);
  }
}

// What is heard: nothing while muted.
double Mpris::Volume() const {
  const pelmaro::Volume& volume = wave_.player().CurrentVolume();
  return volume.muted ? 0.0 : volume.Level();
}

// A volume set from outside is heard: it unmutes. Below 0 is silence, above 1 as loud as the
// player plays.
void Mpris::SetVolume(double volume) {
  const double level = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
  wave_.player().SetVolume({static_cast<int>(std::lround(level * pelmaro::Volume::kFull)), false});
}

void Mpris::OnPlayerChange(PlayerChange change) {
  if (change == PlayerChange::kFile) ++track_;
  if (change == PlayerChange::kSeek) seeked_ = true;
  // The player notifies in the middle of its steps (Next closes, opens, then plays): what is
  // announced is the state it comes to rest in.
  if (publish_queued_) return;
  publish_queued_ = true;
  QMetaObject::invokeMethod(this, &Mpris::Publish, Qt::QueuedConnection);
}

void Mpris::Publish() {
  publish_queued_ = false;
  const Announced now = Current();
  QVariantMap changed;
  if (now.status != announced_.status) changed.insert(QStringLiteral("PlaybackStatus"), now.status);
  if (now.track != announced_.track || now.path != announced_.path ||
      now.length_us != announced_.length_us || now.file_open != announced_.file_open ||
      now.title != announced_.title || now.artist != announced_.artist ||
      now.comment != announced_.comment) {
    changed.insert(QStringLiteral("Metadata"), MetadataOf(now));
  }
  if (now.file_open != announced_.file_open) {
    for (const char* name : {"CanPlay", "CanPause", "CanSeek"}) {
      changed.insert(QLatin1String(name), now.file_open);
    }
  }
  if (now.volume != announced_.volume) changed.insert(QStringLiteral("Volume"), now.volume);
  if (now.loop_status != announced_.loop_status) {
    changed.insert(QStringLiteral("LoopStatus"), now.loop_status);
  }
  if (now.can_go_next != announced_.can_go_next) {
    changed.insert(QStringLiteral("CanGoNext"), now.can_go_next);
  }
  if (now.can_go_previous != announced_.can_go_previous) {
    changed.insert(QStringLiteral("CanGoPrevious"), now.can_go_previous);
  }
  announced_ = now;
  if (!OnBus()) return;
  if (!changed.isEmpty()) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection(connection_name_).send(signal);
  }
  if (std::exchange(seeked_, false)) emit Seeked(Position());
}

Mpris::Announced Mpris::Current() const {
  Announced state;
  state.status = PlaybackStatus();
  state.track = track_;
  state.file_open = FileOpen();
  if (state.file_open) {
    state.path = QFile::decodeName(wave_.player().CurrentFilePath().c_str());
    state.length_us = wave_.Device().Length() * kMicrosecondsPerMs;
    const FileInfo& info = wave_.Device().Info();
    state.title = QString::fromStdString(info.title);
    state.artist = QString::fromStdString(info.artist);
    state.comment = QString::fromStdString(info.comment);
  }
  state.can_go_next = CanGoNext();
  state.can_go_previous = CanGoPrevious();
  state.loop_status = LoopStatus();
  state.volume = Volume();
  return state;
}

// Each file opened is a track of its own, under the program's own object path.
QString Mpris::TrackId() const {
  return QLatin1Char('/') +
         QString::fromLatin1(kAppId).replace(QLatin1Char('.'), QLatin1Char('/')) +
         QStringLiteral("/Track/%1").arg(track_);
}

}  // namespace pelmaro

#include "mpris.moc"
