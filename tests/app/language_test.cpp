// The whole window in the interface language: Qt's own dialogs and key names, every number and
// date it shows, and accessible texts that describe what is there now.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSlider>
#include <QToolTip>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/wave.h"
#include "player/command_line.h"
#include "player/key_map.h"
#include "settings/registry.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/modal_window.h"
#include "support/slider_geometry.h"
#include "support/window_fixture.h"

namespace pelmaro {
namespace {

using test::ModalAnswer;
using test::WindowTest;

// What the open dialog showed.
struct DialogTexts {
  QString title;
  QString look_in;
  QString file_name;
  QString file_type;
  QString cancel;
};

class LanguageTest : public WindowTest {
 protected:
  void StoreGerman(bool german) {
    home_.store().CreateKey("Software\\Brindlex\\Pelmaro\\Initialize", HKEY_CURRENT_USER);
    home_.store().SetValue("Software\\Brindlex\\Pelmaro\\Initialize", "Language",
                           static_cast<std::int32_t>(german ? -1 : 0), HKEY_CURRENT_USER,
                           REG_DWORD);
  }

  // What the options dialog does when the language changes.
  void SwitchTo(bool german) {
    state_.German = german;
    wave_->player().ApplyCaptions();
  }

  DialogTexts OpenDialogTexts() {
    DialogTexts texts;
    {
      ModalAnswer<QFileDialog> dialog("the open dialog", [&](QFileDialog* shown) {
        const auto label = [shown](const char* name) {
          auto* found = shown->findChild<QLabel*>(QLatin1String(name));
          return found != nullptr ? found->text() : QStringLiteral("(no %1)").arg(name);
        };
        texts.title = shown->windowTitle();
        texts.look_in = label("lookInLabel");
        texts.file_name = label("fileNameLabel");
        texts.file_type = label("fileTypeLabel");
        if (auto* box = shown->findChild<QDialogButtonBox*>()) {
          if (QAbstractButton* cancel = box->button(QDialogButtonBox::Cancel)) {
            texts.cancel = cancel->text();
          }
        }
        shown->reject();
      });
      wave_->player().MenuOpen();
    }
    return texts;
  }

  QString OpenShortcut() const {
    return Child<QAction>("MNU_OPEN")->shortcut().toString(QKeySequence::NativeText);
  }
};

TEST_F(LanguageTest, QtsOwnDialogAndKeyNamesSpeakTheInterfaceLanguageAndSwitchWithIt) {
  const struct {
    bool german;
    const char* shortcut;
    DialogTexts dialog;
  } cases[] = {
      {true,
       "Strg+O",
       {"\u00d6ffnen", "Suchen in:", "Datei&name:", "Dateien des Typs:", "Abbrechen"}},
      {false, "Ctrl+O", {"Open", "Look in:", "File &name:", "Files of type:", "Cancel"}},
      {true,
       "Strg+O",
       {"\u00d6ffnen", "Suchen in:", "Datei&name:", "Dateien des Typs:", "Abbrechen"}},
  };
  StoreGerman(true);
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortcut);
    SwitchTo(c.german);
    EXPECT_EQ(OpenShortcut(), QString::fromUtf8(c.shortcut));
    const DialogTexts shown = OpenDialogTexts();
    EXPECT_EQ(shown.title, c.dialog.title);
    EXPECT_EQ(shown.look_in, c.dialog.look_in);
    EXPECT_EQ(shown.file_name, c.dialog.file_name);
    EXPECT_EQ(shown.file_type, c.dialog.file_type);
    EXPECT_EQ(shown.cancel, c.dialog.cancel);
  }
}

// The status bar's size and date and the details' numbers are in one format, the interface
// language's, whatever the desktop's locale is.
TEST_F(LanguageTest, TheStatusBarAndTheDetailsShareTheInterfaceLanguagesNumbers) {
  const std::string path = folder_ / "long.wav";
  // 44,100 frames a second of 16-bit stereo: a little over 1,000 kB.
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100 * 6);
  const struct {
    bool german;
    const char* size_group;  // how "1,034" is written
    const char* rate;        // the details' first words
    const char* duration;
    char date_mark;  // between the date's parts
  } cases[] = {
      {true, ".", "44.100 Hz", "Dauer: 0:06,000", '.'},
      {false, ",", "44,100 Hz", "Duration: 0:06.000", '/'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    StoreGerman(c.german);
    Start(path);
    const QString size = Child<QLabel>("Panel2")->text();
    EXPECT_TRUE(size.startsWith(QStringLiteral(" 1") + QLatin1String(c.size_group)) &&
                size.endsWith(QStringLiteral(" kB")))
        << size.toStdString();
    const QString details = Child<QLabel>("LBL_ENDTIME")->toolTip();
    EXPECT_TRUE(details.startsWith(QLatin1String(c.rate))) << details.toStdString();
    EXPECT_TRUE(details.contains(QLatin1String(c.duration))) << details.toStdString();
    const std::string date = Child<QLabel>("Panel4")->text().toStdString();
    EXPECT_NE(date.find(c.date_mark), std::string::npos) << date;
  }
}

// A hover shows the time under the pointer on the screen only: the slider's description, which a
// screen reader reads out, keeps telling of the file's markers, also after another file is opened.
TEST_F(LanguageTest, AHoveredTimeIsNeverLeftAsTheSlidersDescription) {
  const std::string first = folder_ / "first.wav";
  const std::string second = folder_ / "second.wav";
  test::WriteWav(first, 20'000);
  test::WriteWav(second, 30'000);
  Start(first);
  auto* slider = Child<QSlider>("SL_LENGTH");
  ASSERT_NE(slider, nullptr);
  const QRect groove = test::SliderPart(*slider, QStyle::SC_SliderGroove);
  const QPoint at = groove.center();
  QMouseEvent hover(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(slider, &hover);
  QHelpEvent help(QEvent::ToolTip, at, slider->mapToGlobal(at));
  QApplication::sendEvent(slider, &help);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("0:10"));
  QToolTip::hideText();

  wave_->player().OpenFile(second, "second.wav");
  const auto description = [slider] {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(slider);
    return accessible != nullptr ? accessible->text(QAccessible::Description) : QString();
  };
  EXPECT_EQ(slider->toolTip(), QString());
  EXPECT_EQ(description(), QStringLiteral("No cue points, no loop"));
}

// A box of the window is in the interface's language, the device's reason included: German for a
// German interface, the device's own English for an English one.
TEST_F(LanguageTest, AFileThatCannotBePlayedIsToldInTheInterfacesLanguage) {
  const std::string broken = folder_ / "broken.wav";
  const std::string gone = folder_ / "gone.wav";
  test::WriteBytes(broken, 100);
  const struct {
    bool german;
    std::string path;
    std::string told;
  } cases[] = {
      {true, broken,
       broken + " kann nicht abgespielt werden. Die Datei ist keine WAV-Datei, oder sie ist "
                "besch\u00e4digt."},
      {false, broken, broken + " cannot be played. The file is not a WAV file, or it is damaged."},
      {true, gone,
       gone + " kann nicht abgespielt werden. Die Datei ist nicht zu finden. Pr\u00fcfen Sie, ob "
              "Pfad und Dateiname stimmen."},
      {false, gone,
       gone + " cannot be played. The file cannot be found. Make sure the path and the file name "
              "are correct."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    StoreGerman(c.german);
    Wave& wave = Start();
    test::MessageCatcher messages;
    EXPECT_TRUE(wave.player().OpenGivenFile(c.path));
    EXPECT_EQ(messages.texts(), std::vector<std::string>{c.told});
    EXPECT_EQ(Child<QLabel>("Panel3")->text().toStdString(),
              (c.german ? "Nicht abspielbar: " : "Not playable: ") +
                  std::filesystem::path(c.path).filename().string());
  }
}

// The Playback menu writes each key as the help does, in either language ("Strg+Hoch"), so that a
// key is spelt one way wherever it is read.
TEST_F(LanguageTest, ThePlaybackMenuWritesEachKeyAsTheHelpDoes) {
  Start();
  auto* menu = Child<QMenu>("MNU_PLAYBACK");
  ASSERT_NE(menu, nullptr);
  for (const bool german : {false, true, false}) {
    SCOPED_TRACE(german ? "German" : "English");
    SwitchTo(german);
    const std::string help = HelpText(german);
    std::size_t keys = 0;
    for (QAction* action : menu->actions()) {
      const QString text = action->text();
      const qsizetype tab = text.indexOf(QLatin1Char('\t'));
      if (tab < 0) continue;
      const std::string key = text.mid(tab + 1).toStdString();
      const std::string name = WithoutAccessKey(text.left(tab).toStdString());
      const std::size_t at = help.find("\n  " + key + "  ");
      ASSERT_NE(at, std::string::npos) << key << " is not in the help:\n" << help;
      const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
      EXPECT_TRUE(line.ends_with("  " + name)) << line << " for " << text.toStdString();
      ++keys;
    }
    EXPECT_EQ(keys, KeyMap().size());
  }
  SwitchTo(true);
  QStringList volume;
  for (QAction* action : menu->actions()) {
    if (action->text().startsWith(QStringLiteral("&Lauter")) ||
        action->text().startsWith(QStringLiteral("Le&iser"))) {
      volume << action->text();
    }
  }
  EXPECT_EQ(volume, QStringList({QStringLiteral("&Lauter\tStrg+Hoch"),
                                 QStringLiteral("Le&iser\tStrg+Herunter")}));
}

// Within each menu, and among the window's own access keys (the menu bar's titles, the buttons
// and the labels that name a control), no two share a key, in either language; every item of a
// menu has one. The files played last stand in File.
TEST_F(LanguageTest, NoTwoItemsOfAMenuOrOfTheWindowShareAnAccessKey) {
  const std::string first = folder_ / "first.wav";
  const std::string second = folder_ / "second.wav";
  test::WriteWav(first, 20'000);
  test::WriteWav(second, 20'000);
  Start(first);
  wave_->player().OpenFile(second, "second.wav");
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    SwitchTo(german);
    std::vector<std::pair<QString, QStringList>> groups;
    QStringList window;
    for (QAction* title : wave_->menuBar()->actions()) window << title->text();
    for (QAbstractButton* button : wave_->findChildren<QAbstractButton*>()) {
      if (button->isVisible() && !button->text().isEmpty()) window << button->text();
    }
    for (QLabel* label : wave_->findChildren<QLabel*>()) {
      if (label->buddy() != nullptr) window << label->text();
    }
    // "Position:" names the slider without a key of its own.
    window.removeIf([](const QString& text) { return QKeySequence::mnemonic(text).isEmpty(); });
    groups.emplace_back(QStringLiteral("the window"), window);
    for (QMenu* menu : wave_->findChildren<QMenu*>()) {
      QStringList items;
      for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) items << action->text();
      }
      groups.emplace_back(menu->title(), items);
    }
    ASSERT_GE(groups.size(), 4u) << "the window and File, Playback and Help";
    for (const auto& [group, texts] : groups) {
      SCOPED_TRACE(group.toStdString());
      std::map<int, QString> taken;
      for (const QString& text : texts) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        ASSERT_FALSE(key.isEmpty()) << text.toStdString() << " has no access key";
        const auto [at, added] = taken.emplace(key[0].toCombined(), text);
        EXPECT_TRUE(added) << text.toStdString() << " and " << at->second.toStdString()
                           << " share the access key " << key.toString().toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace pelmaro
