/*
 * Drives the options dialog against a settings store and a desktop WAV association that both live
 * in a temporary home. InChild gives a case its own process and DialogHome; RunOptions opens the
 * dialog, plays an Act on it and returns an Outcome. Look and FilesOf take snapshots before and
 * after, which show what a run changed and what it left alone. Refusals are staged by swapping the
 * store's backend for one that refuses or fails writes, and this has to happen after the starting
 * state is set up. The association is read back through xdg-mime as well, so the result counts as
 * other programs see it.
 */
#include "dialogs/qt/options_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "dialogs/options.h"
#include "dialogs/qt/dialogs_ui.h"
#include "dialogs/tampered_registry.h"
#include "player/program_state.h"
#include "settings/read_only_keys.h"
#include "settings/store_failure.h"
#include "support/modal_window.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using test::FilesBelow;
using test::ReadFile;
using test::RunCommand;
using test::RunInChild;
using test::SettingsHome;
using test::WriteFile;

// The id that xdg-mime names as the default once Pelmaro has taken over.
constexpr const char* kEntryId = "com.brindlex.Pelmaro.desktop";
constexpr const char* kVerbKey = "Pelmaro\\shell\\play";
constexpr const char* kShellKey = "Pelmaro\\shell";

// A temporary home with the settings store in it, and the application that shows the dialog.
// GIO keeps the folders it saw first, so each case lives in a process of its own.
struct DialogHome {
  // Members are built in this order and destroyed in reverse, so the home is there before the
  // application starts and until it is gone.
  SettingsHome home;
  int argc = 1;
  // Twelve characters and the closing null.
  char name[13] = "test_dialogs";
  char* argv[2] = {name, nullptr};
  // Holds references to argc and argv, which therefore have to be declared above it.
  QApplication application{argc, argv};

  // Without `with_mime_database`, the desktop knows no type for WAV files.
  explicit DialogHome(bool with_mime_database = true) : home(with_mime_database) {
    test::GuardModalWindows();
  }

  // A program that notes the arguments it was started with in `marker`.
  std::string Program(const std::string& relative, const std::string& marker) const {
    std::string path = home / relative;
    // The script writes the argument count and then one argument per line, so a start with a.wav
    // leaves "1" and "a.wav". It writes to a .part file and renames it, so a test that polls for
    // the marker never reads half a note. The marker's path stands in single quotes and must not
    // contain one.
    WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + marker + ".part' && mv '" +
                        marker + ".part' '" + marker + "'\n");
    // The script can be started as a program only with its execute bits set.
    chmod(path.c_str(), 0755);
    return path;
  }
  // An application for WAV files in the user's (or the system's) data folder.
  void InstallPlayer(const std::string& id, bool system = false) const {
    // The id "other.desktop" lands in data/applications/other.desktop. The entry lists several
    // names of the WAV type, so it matches whichever of them the desktop uses, and /bin/true makes
    // opening a file with it harmless.
    WriteFile(home / ((system ? "system" : "data") + std::string("/applications/") + id),
              "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=/bin/true %f\n" +
                  "MimeType=audio/x-wav;audio/wav;audio/vnd.wave;\n");
  }
};

// The DialogHome is built inside the child, so the QApplication and GIO meet this home's folders
// first and carry nothing over from another case.
void InChild(const std::function<void(DialogHome&)>& body, bool with_mime_database = true) {
  RunInChild([&] {
    DialogHome home(with_mime_database);
    body(home);
  });
}

// Cuts white space at the end only, such as the newline after a command's output. The cast matters
// because std::isspace is undefined for negative char values.
std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// The default application for WAV files as another program on the desktop sees it.
std::string XdgDefault() {
  // Gives an empty string when xdg-mime names no default.
  return Trimmed(RunCommand({"xdg-mime", "query", "default", "audio/x-wav"}).output);
}

void MakeDefaultFromOutside(const std::string& id) {
  ASSERT_EQ(RunCommand({"xdg-mime", "default", id, "audio/x-wav"}).status, 0);
  // Reading the default back makes sure that the case really starts from it; otherwise a later
  // "nothing changed" could pass for the wrong reason.
  ASSERT_EQ(XdgDefault(), id);
}

// Turns a registry value into text that can be compared: a string stays as it is, the number -1
// becomes "-1", and a value of another kind becomes "(empty)".
std::string Text(const RegValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  return "(empty)";
}

// Everything of the settings and of the association that the dialog may change.
struct Seen {
  std::string mimeapps;
  std::string xdg_default;
  std::string language;
  // WAVAssoc, the default player that was noted at the take-over and is put back when the box is
  // cleared.
  std::string backup;
  // The default value of the .wav key: "Pelmaro" after a take-over.
  std::string wav;
  std::string command;
  std::string icon;
  std::string shell;
  std::string handler;
  std::string verb;
  bool operator==(const Seen&) const = default;
};

// googletest finds this function by argument lookup, so it has to stay in the namespace of Seen.
// It makes a failed comparison readable.
void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{xdg-mime " << seen.xdg_default << ", Language " << seen.language << ", WAVAssoc "
       << seen.backup << ", .wav " << seen.wav << ", command " << seen.command << ", icon "
       << seen.icon << ", shell " << seen.shell << ", Pelmaro " << seen.handler << ", verb "
       << seen.verb << ", mimeapps.list:\n"
       << seen.mimeapps << "}";
}

// Empty values count as empty whether they are missing or hold the empty text.
std::string Stored(SettingsStore& store, std::string_view key, std::string_view name, Hive hive) {
  const std::string text = Text(store.QueryValue(key, name, hive));
  return text.empty() ? "(empty)" : text;
}

// Fills Seen by position. Its members are all strings, so a changed order on one side would still
// compile and put values under the wrong names.
Seen Look(DialogHome& h) {
  return {ReadFile(h.home / "config/mimeapps.list"),
          XdgDefault(),
          Stored(h.home.store(), kInitializeKey, "Language", HKEY_CURRENT_USER),
          Stored(h.home.store(), kBackupKey, "WAVAssoc", HKEY_CURRENT_USER),
          Stored(h.home.store(), kWavKey, "", HKEY_CLASSES_ROOT),
          Stored(h.home.store(), kCommandKey, "", HKEY_CLASSES_ROOT),
          Stored(h.home.store(), kDefaultIconKey, "", HKEY_CLASSES_ROOT),
          Stored(h.home.store(), kShellKey, "", HKEY_CLASSES_ROOT),
          Stored(h.home.store(), kHandlerKey, "", HKEY_CLASSES_ROOT),
          Stored(h.home.store(), kVerbKey, "", HKEY_CLASSES_ROOT)};
}

// The files behind the settings, byte for byte.
struct Files {
  std::string store;
  std::string mimeapps;
  std::string entry;
  bool operator==(const Files&) const = default;
};

// Also filled by position, in the order of the members of Files. Comparing bytes catches a rewrite
// that leaves the same values, which Look would not notice.
Files FilesOf(const DialogHome& h) {
  return {ReadFile(h.home.store_path()), ReadFile(h.home / "config/mimeapps.list"),
          ReadFile(h.home.entry_path())};
}

// Searches the whole tree below the dialog, so widgets inside the group boxes are found too. A
// missing one is recorded with EXPECT and returned as null, because ASSERT cannot be used in a
// function that returns a value.
template <typename Widget>
Widget* Child(QWidget& dialog, const char* name) {
  auto* widget = dialog.findChild<Widget*>(QLatin1String(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// What the user does in the dialog once it is up.
struct Act {
  // Unset leaves the language alone, whereas false clicks the English option. The designated
  // initializers in the tests must keep the order of these members.
  std::optional<bool> german = std::nullopt;       // picks that language
  std::optional<bool> default_wav = std::nullopt;  // ticks or clears the box
  // Runs last and has to close the dialog, or RunOptions would stay in exec. An Act that does not
  // set it presses OK.
  std::function<void(QDialog&)> dismiss = [](QDialog& dialog) {
    QTest::mouseClick(Child<QPushButton>(dialog, "BTN_OK"), Qt::LeftButton);
  };
};

struct Outcome {
  std::vector<std::string> messages;  // the plain message boxes shown, in order
  // How often the dialog called back to have the captions renewed: 1 after a language switch, 0
  // when the language stays or the dialog is cancelled.
  int captions_applied = 0;
  // True only if the dialog was seen up and is hidden again.
  bool closed = false;
};

// Makes the changes first and dismisses last, since OK acts on what is selected at that moment.
// The option is clicked like a user would, while setChecked gives the box the wanted state
// whatever it held before.
void Do(QDialog& dialog, const Act& act) {
  if (act.german) {
    Child<QRadioButton>(dialog, *act.german ? "OPT_GERMAN" : "OPT_ENGLISH")->click();
  }
  if (act.default_wav) Child<QCheckBox>(dialog, "CHK_DEFAULTWAV")->setChecked(*act.default_wav);
  act.dismiss(dialog);
}

// Opens OPTIONS, lets the user act once it is up and waits until it has closed; plain message
// boxes are noted and answered.
Outcome RunOptions(SettingsStore& store, ProgramState& state, const std::string& program,
                   const Act& act) {
  // Declared before the dialog and the timer, whose callbacks write to it by reference.
  Outcome outcome;
  OptionsDialog dialog(
      nullptr, state, store, [&outcome] { ++outcome.captions_applied; }, program);
  // A message box runs an event loop of its own, and the dialog waits until it is answered. The
  // timer keeps firing in that inner loop, so it can note the box and press its button; without it
  // a refusal would hang the test.
  QTimer messages;
  messages.setInterval(10);
  QObject::connect(&messages, &QTimer::timeout, [&outcome] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The options dialog is itself a modal window most of the time, so anything but a plain
    // message box is passed over until the next tick.
    if (box == nullptr || box->objectName() != QLatin1String("PlainMessageBox")) return;
    // The text is taken before the click closes the box.
    outcome.messages.push_back(box->text().toStdString());
    test::ClickButton(box);
  });
  messages.start();
  // Armed before exec, which blocks until the dialog has closed.
  test::ModalAnswer<OptionsDialog> options("options dialog",
                                           [&act](OptionsDialog* shown) { Do(*shown, act); });
  dialog.exec();
  outcome.closed = options.seen() && !dialog.isVisible();
  return outcome;
}

// The dialog changes the state it is given, so a case takes a fresh one from here.
ProgramState English() { return {"Pelmaro", false, 0}; }
ProgramState German() { return {"Pelmaro", true, 0}; }

TEST(OptionsDialog, ShowsItsTextsAndLayoutInEitherLanguage) {
  InChild([](DialogHome& h) {
    for (bool german : {false, true}) {
      SCOPED_TRACE(german ? "German" : "English");
      ProgramState state = german ? German() : English();
      const OptionsTexts& texts = OptionsTextTable(german);
      // The checks run inside dismiss because the dialog is up only then. They end with Cancel, so
      // the English round leaves nothing behind for the German one.
      RunOptions(h.home.store(), state, test::ThisProgram(), {.dismiss = [&](QDialog& dialog) {
                   EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(texts.caption));
                   const qreal dpi = dialog.logicalDpiX();
                   // The layout's size, wider only where the desktop's font needs more room for a
                   // text.
                   EXPECT_EQ(dialog.height(), qRound(1965 * dpi / 1440));
                   EXPECT_GE(dialog.width(), qRound(5565 * dpi / 1440));
                   // Equal limits fix the size, whichever width the font led to.
                   EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
                   EXPECT_FALSE(dialog.windowFlags() &
                                (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
                   EXPECT_EQ(Child<QGroupBox>(dialog, "FRM_LANGUAGE")->title(),
                             QString::fromUtf8(texts.FRM_LANGUAGE));
                   EXPECT_EQ(Child<QGroupBox>(dialog, "FRM_OPTIONS")->title(),
                             QString::fromUtf8(texts.FRM_OPTIONS));
                   auto* opt_german = Child<QRadioButton>(dialog, "OPT_GERMAN");
                   auto* opt_english = Child<QRadioButton>(dialog, "OPT_ENGLISH");
                   EXPECT_EQ(opt_german->text(), QString::fromUtf8(texts.OPT_GERMAN));
                   EXPECT_EQ(opt_english->text(), QString::fromUtf8(texts.OPT_ENGLISH));
                   EXPECT_EQ(opt_german->isChecked(), german);
                   EXPECT_EQ(opt_english->isChecked(), !german);
                   EXPECT_EQ(opt_german->parentWidget()->objectName(), "FRM_LANGUAGE");
                   auto* chk = Child<QCheckBox>(dialog, "CHK_DEFAULTWAV");
                   EXPECT_EQ(chk->text(), QString::fromUtf8(texts.CHK_DEFAULTWAV));
                   EXPECT_FALSE(chk->isChecked());
                   EXPECT_EQ(chk->parentWidget()->objectName(), "FRM_OPTIONS");
                   auto* ok = Child<QPushButton>(dialog, "BTN_OK");
                   EXPECT_EQ(ok->text(), "&OK");
                   EXPECT_TRUE(ok->isDefault());
                   // At 96 DPI this is x 8, y 88, width 105 and height 33.
                   EXPECT_EQ(ok->geometry(),
                             QRect(qRound(120 * dpi / 1440), qRound(1320 * dpi / 1440),
                                   qRound(1575 * dpi / 1440), qRound(495 * dpi / 1440)));
                   EXPECT_EQ(Child<QPushButton>(dialog, "BTN_CANCEL")->text(),
                             QString::fromUtf8(texts.BTN_CANCEL));
                   QTest::mouseClick(Child<QPushButton>(dialog, "BTN_CANCEL"), Qt::LeftButton);
                 }});
    }
    // The checks above compare the dialog with the same tables it may take its texts from, so a
    // wrong text there would go unnoticed. These literals pin one text of each language.
    EXPECT_EQ(std::string(kGermanOptionsTexts.CHK_DEFAULTWAV), "Pelmaro ist Standard WAV-Player");
    EXPECT_EQ(std::string(kEnglishOptionsTexts.BTN_CANCEL), "&Cancel");
  });
}

// The focus starts on the stored language's option, so that Space does not switch the language.
// The dialog's focus widget is the one that takes the keys once the window is active, whether or
// not the window system has made it active yet.
TEST(OptionsDialog, OpensWithTheFocusOnTheSelectedLanguage) {
  struct Case {
    const char* name;
    bool german;
    const char* selected;
  };
  for (const Case& c :
       {Case{"English", false, "OPT_ENGLISH"}, Case{"German", true, "OPT_GERMAN"}}) {
    SCOPED_TRACE(c.name);
    InChild([&c](DialogHome& h) {
      ProgramState state = c.german ? German() : English();
      const Outcome outcome = RunOptions(
          h.home.store(), state, h.Program("bin/pelmaro", h.home / "played"),
          {.dismiss = [&](QDialog& dialog) {
            auto* selected = Child<QRadioButton>(dialog, c.selected);
            ASSERT_NE(selected, nullptr);
            EXPECT_EQ(dialog.focusWidget(), selected)
                << (dialog.focusWidget() ? dialog.focusWidget()->objectName().toStdString() : "");
            // hasFocus is true only in the active window, so it is asked only when the window
            // system has activated the dialog.
            if (dialog.isActiveWindow()) {
              EXPECT_TRUE(selected->hasFocus());
            }
            // The key goes to whatever holds the focus, not to the expected option. With the focus
            // on the other option, Space would select that one and the next check would fail.
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Space);
            EXPECT_TRUE(selected->isChecked()) << "Space switched the language";
            QTest::mouseClick(Child<QPushButton>(dialog, "BTN_OK"), Qt::LeftButton);
          }});
      EXPECT_TRUE(outcome.closed);
      EXPECT_EQ(state.German, c.german);
      EXPECT_EQ(outcome.captions_applied, 0);
    });
  }
}

// Presses OK without a change, once with another player as the default and then with Pelmaro as
// the default in several spellings. Neither a value nor a file may change, and no key may even be
// opened for writing.
TEST(OptionsDialog, OkWithNothingChangedWritesNothing) {
  struct Case {
    const char* name;
    bool ours;
    const char* spelling;  // how ".wav" reads; empty as stored
  };
  for (const Case& c : {Case{"another player's", false, ""}, Case{"ours", true, ""},
                        Case{"ours in capitals", true, "PELMARO"},
                        Case{"ours in small letters", true, "pelmaro"}}) {
    SCOPED_TRACE(c.name);
    InChild([&c](DialogHome& h) {
      h.InstallPlayer("other.desktop");
      MakeDefaultFromOutside("other.desktop");
      ProgramState state = English();
      // The dialog itself takes over first, so the store and the desktop hold exactly what a real
      // take-over leaves.
      if (c.ours) {
        ASSERT_TRUE(RunOptions(h.home.store(), state, h.Program("bin/pelmaro", h.home / "played"),
                               {.default_wav = true})
                        .messages.empty());
        ASSERT_EQ(XdgDefault(), kEntryId);
      }
      // The store takes ownership of the backend, so this plain pointer is good only while the
      // backend stays in place. The list of read-only keys is empty; the wrapper is here for its
      // record of the access asked for.
      auto* watch = new test::ReadOnlyKeys(
          std::make_unique<test::TamperedRegistry>(MakePlatformRegistry(), c.spelling), {});
      h.home.store().ReplaceBackend(std::unique_ptr<RegistryBackend>(watch));
      const Files files = FilesOf(h);
      const Seen seen = Look(h);
      bool ticked = false;
      // The path differs from the one stored at the take-over. A ticked box that stays ticked must
      // not write the command again, even when the program now runs from elsewhere.
      const Outcome outcome = RunOptions(
          h.home.store(), state, h.home / "elsewhere/pelmaro", {.dismiss = [&](QDialog& dialog) {
            ticked = Child<QCheckBox>(dialog, "CHK_DEFAULTWAV")->isChecked();
            QTest::mouseClick(Child<QPushButton>(dialog, "BTN_OK"), Qt::LeftButton);
          }});
      // The handler's name counts as ours whatever its case, so "PELMARO" and "pelmaro" tick the
      // box too.
      EXPECT_EQ(ticked, c.ours);
      EXPECT_TRUE(outcome.closed);
      EXPECT_TRUE(outcome.messages.empty());
      EXPECT_EQ(outcome.captions_applied, 0);
      for (std::uint32_t access : watch->requested) {
        // Masks out the one right that allows setting values; the other rights may be asked for
        // freely.
        EXPECT_EQ(access & kKeySetValue, 0u) << "a key was opened for writing";
      }
      EXPECT_EQ(FilesOf(h), files);
      EXPECT_EQ(Look(h), seen);
    });
  }
}

// Ticks the box and then clears it, from different starting points. Taking over writes the
// handler's keys and notes the former default in WAVAssoc; giving back restores that default but
// leaves the note and the handler's keys in place.
TEST(OptionsDialog, TakesOverAndGivesBack) {
  struct Case {
    const char* name;
    std::function<void(DialogHome&)> before;  // the desktop before Pelmaro takes over
    const char* backup;                       // WAVAssoc after taking over
    // The default that xdg-mime names in the end; none: the user keeps no default of their own.
    const char* after_restore;
  };
  const Case cases[] = {
      {"from another player",
       [](DialogHome& h) {
         h.InstallPlayer("other.desktop");
         MakeDefaultFromOutside("other.desktop");
       },
       "other.desktop", "other.desktop"},
      {"with no default at all", [](DialogHome&) { ASSERT_EQ(XdgDefault(), ""); }, "(empty)",
       nullptr},
      {"from the system's default",
       [](DialogHome& h) {
         h.InstallPlayer("system-player.desktop", true);
         // Written as a file because "xdg-mime default" would set the user's own default, while
         // this case needs one that comes from the system's list.
         WriteFile(h.home / "xdg/mimeapps.list",
                   "[Default Applications]\naudio/x-wav=system-player.desktop\n");
         ASSERT_EQ(XdgDefault(), "system-player.desktop");
       },
       "system-player.desktop", "system-player.desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InChild([&c](DialogHome& h) {
      c.before(h);
      // xdg-mime cannot read a quoted Exec, so this program's path needs no quotes.
      const std::string program = h.Program("bin/pelmaro", h.home / "played");
      ProgramState state = English();
      Outcome outcome = RunOptions(h.home.store(), state, program, {.default_wav = true});
      EXPECT_TRUE(outcome.messages.empty());
      EXPECT_TRUE(outcome.closed);
      EXPECT_EQ(XdgDefault(), kEntryId);
      Seen seen = Look(h);
      EXPECT_EQ(seen.wav, "Pelmaro");
      EXPECT_EQ(seen.backup, c.backup);
      // The program and the file each stand in quotes, so that paths with spaces stay one
      // argument.
      EXPECT_EQ(seen.command, "\"" + program + "\" \"%1\"");
      EXPECT_EQ(seen.icon, program + ",0");
      EXPECT_EQ(seen.shell, "play");
      EXPECT_EQ(seen.handler, "Audio");
      EXPECT_EQ(seen.verb, "Play");
      // The language was not touched, so a take-over alone must not store it.
      EXPECT_EQ(seen.language, "(empty)");

      // The dialog opens with the box ticked now, so false is a real change and triggers the
      // giving back.
      outcome = RunOptions(h.home.store(), state, program, {.default_wav = false});
      EXPECT_TRUE(outcome.messages.empty());
      EXPECT_FALSE(OpenOptions(state, h.home.store()).default_wav);
      if (c.after_restore != nullptr) {
        EXPECT_EQ(XdgDefault(), c.after_restore);
      } else {
        // With no earlier default to put back, the user's list must hold no line for the type.
        // xdg-mime is not asked here, since it may still name an installed application that
        // supports the type.
        EXPECT_EQ(ReadFile(h.home / "config/mimeapps.list").find("audio/x-wav="),
                  std::string::npos);
      }
      const Seen restored = Look(h);
      EXPECT_EQ(restored.backup, c.backup) << "the backup stays";
      EXPECT_EQ(restored.command, seen.command) << "the handler's keys stay";
      EXPECT_EQ(restored.verb, "Play");
    });
  }
}

TEST(OptionsDialog, GivingBackWithoutABackupLeavesTheSystemsDefault) {
  InChild([](DialogHome& h) {
    h.InstallPlayer("system-player.desktop", true);
    WriteFile(h.home / "xdg/mimeapps.list",
              "[Default Applications]\naudio/x-wav=system-player.desktop\n");
    // Pelmaro made the default from outside: no backup was ever taken.
    const std::string program = h.Program("bin/pelmaro", h.home / "played");
    // The entry is written before it is made the default, since MakeDefaultFromOutside requires
    // xdg-mime to name it afterwards.
    WriteFile(h.home.entry_path(), "[Desktop Entry]\nType=Application\nName=Pelmaro\nExec=" +
                                       program + " %f\nMimeType=audio/x-wav;\n");
    MakeDefaultFromOutside(kEntryId);
    ASSERT_EQ(Look(h).backup, "(empty)");
    ProgramState state = English();
    // The box is ticked because of the association alone; the missing backup does not matter for
    // that.
    ASSERT_TRUE(OpenOptions(state, h.home.store()).default_wav);
    const Outcome outcome = RunOptions(h.home.store(), state, program, {.default_wav = false});
    EXPECT_TRUE(outcome.messages.empty());
    // Without a backup the user's own choice is dropped, and the system's default shows through
    // again.
    EXPECT_EQ(XdgDefault(), "system-player.desktop");
  });
}

TEST(OptionsDialog, LanguageSwitchIsAppliedKeptAndNamesTheVerb) {
  InChild([](DialogHome& h) {
    const std::string program = h.Program("bin/pelmaro", h.home / "played");
    ProgramState state = English();
    // Both changes go through one OK. The verb has to come out in German, so the new language must
    // be in force before the handler's keys are written.
    Outcome outcome =
        RunOptions(h.home.store(), state, program, {.german = true, .default_wav = true});
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_TRUE(state.German);
    EXPECT_EQ(outcome.captions_applied, 1);
    Seen seen = Look(h);
    // German is stored as -1 and English as 0.
    EXPECT_EQ(seen.language, "-1");
    EXPECT_EQ(seen.verb, "Wiedergabe") << "the verb in the language just chosen";
    EXPECT_NE(ReadFile(h.home.entry_path()).find("Name=Wiedergabe"), std::string::npos);
    EXPECT_EQ(XdgDefault(), kEntryId);

    // The next start reads the store afresh and comes up in German.
    h.home.store().ReplaceBackend(MakePlatformRegistry());
    EXPECT_EQ(Stored(h.home.store(), kInitializeKey, "Language", HKEY_CURRENT_USER), "-1");
    // Begins in English, so that a German dialog below can come only from the stored value. Any
    // text but "0" counts as German here.
    ProgramState next = English();
    next.German =
        Text(h.home.store().QueryValue(kInitializeKey, "Language", HKEY_CURRENT_USER)) != "0";
    RunOptions(h.home.store(), next, program, {.dismiss = [](QDialog& dialog) {
                 EXPECT_EQ(dialog.windowTitle(), "Optionen");
                 EXPECT_TRUE(Child<QRadioButton>(dialog, "OPT_GERMAN")->isChecked());
                 EXPECT_TRUE(Child<QCheckBox>(dialog, "CHK_DEFAULTWAV")->isChecked());
                 QTest::mouseClick(Child<QPushButton>(dialog, "BTN_CANCEL"), Qt::LeftButton);
               }});

    // The box is ticked already and stays so; only the language is stored and the captions are
    // renewed once more.
    outcome = RunOptions(h.home.store(), state, program, {.german = false});
    EXPECT_FALSE(state.German);
    EXPECT_EQ(outcome.captions_applied, 1);
    seen = Look(h);
    EXPECT_EQ(seen.language, "0");
    EXPECT_EQ(seen.verb, "Wiedergabe") << "nothing to take over, so the verb stays";
  });
}

// Switches the language and ticks the box before leaving by each way out, so that there are
// changes to throw away. The state, the captions, the values and the files must all stay as they
// were.
TEST(OptionsDialog, CancelEscAndTheCloseBoxChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(QDialog&)> dismiss;
  };
  const Case cases[] = {
      {"Cancel",
       [](QDialog& d) { QTest::mouseClick(Child<QPushButton>(d, "BTN_CANCEL"), Qt::LeftButton); }},
      {"Esc", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"close box", [](QDialog& d) { d.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InChild([&c](DialogHome& h) {
      h.InstallPlayer("other.desktop");
      MakeDefaultFromOutside("other.desktop");
      const Files files = FilesOf(h);
      const Seen seen = Look(h);
      ProgramState state = English();
      const Outcome outcome =
          RunOptions(h.home.store(), state, h.Program("bin/pelmaro", h.home / "played"),
                     {.german = true, .default_wav = true, .dismiss = c.dismiss});
      EXPECT_TRUE(outcome.closed);
      EXPECT_FALSE(state.German);
      EXPECT_EQ(outcome.captions_applied, 0);
      EXPECT_TRUE(outcome.messages.empty());
      EXPECT_EQ(FilesOf(h), files);
      EXPECT_EQ(Look(h), seen);
    });
  }
}

// Stages refusals at different stages of taking over and giving back. Whatever was written before
// the refusal has to be undone, so the values seen afterwards equal those from before, and the
// message names the error in the dialog's language.
TEST(OptionsDialog, RefusedWritesSaySoAndChangeNothing) {
  struct Case {
    const char* name;
    bool german;
    bool ours;                           // taken over before the refusal
    std::vector<std::string> read_only;  // keys that read but do not change
    std::vector<std::string> failing;    // keys whose writes fail once opened
    const char* program;                 // relative to the home
    const char* message;                 // how the plain message box begins
    // Where this is false only the values must match again; the bytes of the files may differ, for
    // instance by a key that was made on the way.
    bool files_untouched;                // not even a key made
  };
  // The cases pair causes with codes: error 5 for a read-only key, 29 for a write that fails after
  // opening, and 87 for a program path with a double quote, which would end the quoted path in the
  // command early.
  const Case cases[] = {
      {"association read-only",
       false,
       false,
       {".wav"},
       {},
       "bin/pelmaro",
       "Pelmaro could not become the default WAV player (error 5).",
       true},
      {"handler's command read-only",
       true,
       false,
       {"Pelmaro\\shell\\play\\command"},
       {},
       "bin/pelmaro",
       "Pelmaro konnte nicht Standard-WAV-Player werden (Fehler 5).",
       false},
      {"association fails after the handler's keys",
       false,
       false,
       {},
       {".wav"},
       "new/pelmaro",
       "Pelmaro could not become the default WAV player (error 29).",
       false},
      {"a program path the play verb cannot hold",
       false,
       false,
       {},
       {},
       "bin/pel\"maro",
       "Pelmaro could not become the default WAV player (error 87).",
       false},
      {"giving back read-only",
       false,
       true,
       {".wav"},
       {},
       "bin/pelmaro",
       "The previous WAV player could not be put back (error 5).",
       true},
      {"giving back fails",
       true,
       true,
       {},
       {".wav"},
       "bin/pelmaro",
       "Der vorherige WAV-Player konnte nicht wiederhergestellt werden (Fehler 29).",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InChild([&c](DialogHome& h) {
      h.InstallPlayer("other.desktop");
      MakeDefaultFromOutside("other.desktop");
      ProgramState state = c.german ? German() : English();
      // An earlier take-over given back, so that the handler's keys hold an older program.
      const std::string old_program = h.Program("old/pelmaro", h.home / "played");
      ASSERT_TRUE(
          RunOptions(h.home.store(), state, old_program, {.default_wav = true}).messages.empty());
      if (!c.ours) {
        ASSERT_TRUE(RunOptions(h.home.store(), state, old_program, {.default_wav = false})
                        .messages.empty());
      }
      // Confirms the starting point: Pelmaro for the cases that give back, the other player for
      // those that take over.
      ASSERT_EQ(XdgDefault(), c.ours ? kEntryId : "other.desktop");

      // Swapped in only now, because the setup above needs writes that succeed. The empty spelling
      // leaves .wav reading as stored, c.failing makes writes fail, and the outer wrapper refuses
      // the read-only keys.
      h.home.store().ReplaceBackend(std::make_unique<test::ReadOnlyKeys>(
          std::make_unique<test::TamperedRegistry>(MakePlatformRegistry(), "", c.failing),
          c.read_only));
      const Files files = FilesOf(h);
      const Seen seen = Look(h);
      const std::string program = h.Program(c.program, h.home / "played");
      // Flips the box: cases that start as ours clear it, the others tick it.
      const Outcome outcome = RunOptions(h.home.store(), state, program, {.default_wav = !c.ours});
      // Has to be an ASSERT, because back() on an empty vector is undefined.
      ASSERT_FALSE(outcome.messages.empty());
      // rfind with position 0 finds the text only at the very start, so the result 0 means "begins
      // with".
      EXPECT_EQ(outcome.messages.back().rfind(c.message, 0), 0u) << outcome.messages.back();
      EXPECT_TRUE(outcome.closed);
      // Includes the command, which must still name the old program even when the handler's keys
      // were written before the failure.
      EXPECT_EQ(Look(h), seen);
      if (c.files_untouched) {
        EXPECT_EQ(FilesOf(h), files);
      }
    });
  }
}

// Anything but a file in mimeapps.list's place (a folder, a named pipe nobody writes, a link to a
// device that never ends) is read without waiting or reading on: the dialog opens with the box
// clear and the store tells why, and the take-over is refused before anything is written, told
// once in the dialog's own words, in a box and on stderr. Nothing of the user's changes.
TEST(OptionsDialog, AListThatCannotBeReadIsToldAndTheTakeOverChangesNothing) {
  using test::OddPlace;
  struct Case {
    const char* name;
    bool german;
    OddPlace odd;
    std::function<void(DialogHome&, const std::string& program)> before;
    // The store tells its reason in English whatever the dialog's language, so the German cases
    // need two texts.
    const char* english_reason;
    const char* reason;  // in the dialog's language
  };
  // Leaves the home as it was created.
  const auto fresh = [](DialogHome&, const std::string&) {};
  const Case cases[] = {
      {"a folder, in a fresh home", false, OddPlace::kFolder, fresh, "Is a directory",
       "Is a directory"},
      {"a folder, over an earlier take-over given back and entries of the user's", true,
       OddPlace::kFolder,
       [](DialogHome& h, const std::string& program) {
         h.InstallPlayer("other.desktop");
         ProgramState state = German();
         ASSERT_TRUE(
             RunOptions(h.home.store(), state, program, {.default_wav = true}).messages.empty());
         ASSERT_TRUE(
             RunOptions(h.home.store(), state, program, {.default_wav = false}).messages.empty());
         // The hand-written lines here and in the entry below would be lost if either file were
         // generated anew, so the comparison at the end also guards the user's own edits.
         WriteFile(h.home.store_path(), ReadFile(h.home.store_path()) + "; kept by hand\n");
         WriteFile(h.home.entry_path(),
                   "[Desktop Entry]\n# the user's own\nType=Application\n"
                   "Name=Pelmaro\nExec=/bin/true %f\n");
       },
       "Is a directory", "Ist ein Verzeichnis"},
      {"a named pipe", false, OddPlace::kNamedPipe, fresh, "Is a named pipe", "Is a named pipe"},
      {"a link to /dev/zero", true, OddPlace::kLinkToDevZero, fresh, "Is a device",
       "Ist ein Gerät"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InChild([&c](DialogHome& h) {
      const std::string program = h.Program("bin/pelmaro", h.home / "played");
      c.before(h, program);
      const std::string list = h.home / "config/mimeapps.list";
      // Clears the place for the folder, pipe or link. Where no list exists yet, remove just
      // returns false.
      std::filesystem::remove(list);
      test::MakeOddPlace(c.odd, list);
      // A new backend starts without anything read from the former list, and the messages are
      // cleared after it so that only those of the coming run count.
      h.home.store().ReplaceBackend(MakePlatformRegistry());
      h.home.clear_messages();
      // Taken once the odd place is set up, so that it belongs to the expected state.
      const auto config = FilesBelow(h.home / "config");
      const auto data = FilesBelow(h.home / "data");

      ProgramState state = c.german ? German() : English();
      ::testing::internal::CaptureStderr();
      const Outcome outcome = RunOptions(h.home.store(), state, program, {.default_wav = true});
      const std::string stderr_text = ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(outcome.closed);
      const std::string box =
          c.german ? "Pelmaro konnte nicht Standard-WAV-Player werden (Fehler 1016). " + list +
                         ": " + c.reason + ". Die Einstellungen bleiben, wie sie waren."
                   : "Pelmaro could not become the default WAV player (error 1016). " + list +
                         ": " + c.reason + ". The settings stay as they were.";
      // Compares the whole list, so a second box fails the test as much as a wrong text.
      EXPECT_EQ(outcome.messages, std::vector<std::string>{box});
      const std::string check = "Pelmaro could not read the desktop's default WAV player (" + list +
                                ": " + c.english_reason +
                                "). It is not changed until it can be read.";
      // The store's message about reading must also come exactly once, though the dialog reads on
      // opening and the take-over is tried after that.
      EXPECT_EQ(h.home.messages(), std::vector<std::string>{check});
      // Both texts appear on stderr as a line of their own that begins with "pelmaro: ".
      for (const std::string& told : {check, box}) {
        EXPECT_NE(stderr_text.find("pelmaro: " + told + "\n"), std::string::npos)
            << told << " is not on stderr:\n"
            << stderr_text;
      }
      // The folder, pipe or link is still in its place and has not been replaced by a regular
      // list.
      EXPECT_TRUE(test::HoldsOddPlace(c.odd, list, list));
      EXPECT_EQ(FilesBelow(h.home / "config"), config);
      EXPECT_EQ(FilesBelow(h.home / "data"), data);
      EXPECT_FALSE(OpenOptions(state, h.home.store()).default_wav);
    });
  }
}

// Where the desktop knows no type for WAV files there is no association to take: the take-over
// says so, in the language chosen, and writes nothing, no handler's keys and no desktop entry; the
// box is clear again when the dialog opens next. It wrote the handler alone and said nothing.
TEST(OptionsDialog, ATakeOverWithNoWavTypeSaysItCouldNotAndWritesNothing) {
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    // The last argument, false, builds the home without a MIME database, which is what leaves WAV
    // files without a type.
    InChild(
        [german](DialogHome& h) {
          const std::string program = h.Program("bin/pelmaro", h.home / "played");
          const Files files = FilesOf(h);
          ProgramState state = german ? German() : English();
          const Outcome outcome = RunOptions(h.home.store(), state, program, {.default_wav = true});
          EXPECT_TRUE(outcome.closed);
          EXPECT_EQ(outcome.messages,
                    std::vector<std::string>{
                        german ? "Pelmaro konnte nicht Standard-WAV-Player werden (Fehler 5). Die "
                                 "Einstellungen bleiben, wie sie waren."
                               : "Pelmaro could not become the default WAV player (error 5). The "
                                 "settings stay as they were."});
          // The store itself has nothing to report: the list could be read, and only the type is
          // missing.
          EXPECT_EQ(h.home.messages(), std::vector<std::string>{});
          EXPECT_EQ(FilesOf(h), files);
          EXPECT_EQ(Stored(h.home.store(), kHandlerKey, "", HKEY_CLASSES_ROOT), "(empty)");
          EXPECT_FALSE(std::filesystem::exists(h.home.entry_path()));
          EXPECT_FALSE(OpenOptions(state, h.home.store()).default_wav);
        },
        false);
  }
}

// A failure the store kept from an earlier write (a folder where its lock file belongs) is not
// told again as the reason of a later refusal that names no file.
TEST(OptionsDialog, ARefusalNamesNoFailureOfAnEarlierWrite) {
  InChild([](DialogHome& h) {
    SettingsStore& store = h.home.store();
    const std::string lock = h.home.store_path() + ".lock";
    // A folder under the lock file's name cannot be opened as a file, so the write below fails and
    // leaves a failure that names this path.
    std::filesystem::create_directories(lock);
    EXPECT_EQ(store.CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorRegistryIoFailed);
    ASSERT_EQ(StoreFailureText(store.LastFailure(), false), lock + ": Is a directory");
    // With the folder gone the lock is no longer in the way, and the refusal that follows comes
    // from the read-only key alone.
    std::filesystem::remove(lock);

    store.ReplaceBackend(std::make_unique<test::ReadOnlyKeys>(MakePlatformRegistry(),
                                                              std::vector<std::string>{".wav"}));
    ProgramState state = English();
    const Outcome outcome = RunOptions(store, state, h.Program("bin/pelmaro", h.home / "played"),
                                       {.default_wav = true});
    // Compares the full text: a kept failure would show up between the error code and the closing
    // sentence, as the lock's path and "Is a directory".
    EXPECT_EQ(outcome.messages,
              std::vector<std::string>{"Pelmaro could not become the default WAV player (error 5). "
                                       "The settings stay as they were."});
    EXPECT_EQ(store.LastFailure().cause, FailureCause::kNone);
  });
}

// A WAV file of one silent frame.
void WriteSilentWav(const std::string& path) {
  std::string bytes = "RIFF";
  // WAV numbers are little-endian, so the lowest byte goes first: 38 becomes the bytes 38, 0, 0,
  // 0.
  auto put32 = [&bytes](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [&bytes](std::uint16_t v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  };
  // The size of all that follows this field: 4 bytes for "WAVE", 8 + 16 for the format chunk and 8
  // + 2 for the data chunk, together 38.
  put32(38);
  bytes += "WAVEfmt ";
  put32(16);
  // Format 1 is plain PCM, followed by one channel.
  put16(1);
  put16(1);
  // 8000 frames a second at 2 bytes each give the 16000 bytes a second on the next line; the 2
  // bytes are one channel of 16 bits.
  put32(8000);
  put32(16000);
  put16(2);
  put16(16);
  bytes += "data";
  // The data chunk holds a single 16-bit sample of value 0.
  put32(2);
  put16(0);
  WriteFile(path, bytes);
}

TEST(OptionsDialog, TakenOverTheDesktopOpensWavFilesWithTheProgram) {
  InChild([](DialogHome& h) {
    const std::string marker = h.home / "played";
    // The path holds a space and a semicolon. If a shell took the command apart, it would run
    // "touch hacked" and leave a file by which the test can tell.
    const std::string program = h.Program("my apps/pelmaro; touch hacked", marker);
    ProgramState state = English();
    ASSERT_TRUE(RunOptions(h.home.store(), state, program, {.default_wav = true}).messages.empty());
    ASSERT_EQ(XdgDefault(), kEntryId);

    // The sound's path has a space and a command substitution, which must reach the program
    // unchanged.
    const std::string sound = h.home / "my sounds/ding $(dong).wav";
    WriteSilentWav(sound);
    ASSERT_EQ(RunCommand({"gio", "open", sound}).status, 0);
    std::string played;
    // The player is started on its own and may write its marker after gio has returned, so the
    // test looks every 50 ms for up to 600 rounds, about 30 seconds, and stops at the first text
    // it finds.
    for (int i = 0; i < 600 && played.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      played = ReadFile(marker);
    }
    // The leading 1 is the argument count: the path with its space arrived as one argument.
    EXPECT_EQ(played, "1\n" + sound + "\n");
    // A stray "touch hacked" would leave its file in the folder the command ran in, so both the
    // home and the test's working directory are searched.
    EXPECT_FALSE(std::filesystem::exists(h.home / "home/hacked"));
    EXPECT_FALSE(std::filesystem::exists("hacked"));
  });
}

TEST(OptionsDialog, RunOptionsDialogPlaysWithTheRunningProgram) {
  InChild([](DialogHome& h) {
    ProgramState state = English();
    // RunOptionsDialog builds and runs the dialog itself, so the answer is armed beforehand and Do
    // is called directly instead of through RunOptions.
    test::ModalAnswer<OptionsDialog> options("options dialog", [](OptionsDialog* dialog) {
      EXPECT_EQ(dialog->objectName(), "OPTIONS");
      Do(*dialog, {.default_wav = true});
    });
    RunOptionsDialog(nullptr, state, h.home.store(), [] {});
    // On Linux /proc/self/exe links to the running binary, here the test program. No path is
    // passed in, so the stored command must name this one.
    const std::string program = std::filesystem::canonical("/proc/self/exe").string();
    EXPECT_EQ(Look(h).command, "\"" + program + "\" \"%1\"");
    EXPECT_EQ(RunningProgramPath(), program);
  });
}

}  // namespace
}  // namespace pelmaro
