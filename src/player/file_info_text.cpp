/*
 * Builds the text that describes an open audio file, one item a line, in German or English.
 * FileInfoText puts the sample rate, encoding and channels into one format line, then appends
 * title, artist, that line, the duration and whatever else is present. Items the file lacks are
 * left out, so the number of lines varies. Frame positions go through one time formatter that
 * ExactTimeText also hands to outside callers, so times look the same wherever they are shown.
 * Nothing is kept between calls.
 */
#include "player/file_info_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace pelmaro {
namespace {

// Digits grouped by three: "44,100" in English, "44.100" in German.
std::string Grouped(std::int64_t value, bool german) {
  // Separators go in from the right, so one already inserted never shifts the places still to
  // come: 1234567 becomes 1234,567 and then 1,234,567. The sign is put back last, so it is not
  // counted as a digit.
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), german ? "." : ",");
  }
  return value < 0 ? "-" + digits : digits;
}

// The time of `frame` to the millisecond: "m:ss.mmm", with hours in front from an hour on.
std::string ExactTime(std::int64_t frame, int rate, bool german) {
  // In two parts, so that frame * 1000 cannot overflow.
  const std::int64_t ms = frame / rate * 1000 + frame % rate * 1000 / rate;
  // The milliseconds are cut, not rounded: frame 100000 at 44100 gives 2000 + 11800 * 1000 / 44100
  // = 2267, shown as 0:02.267. The rate must not be zero; FileInfoText checks that first, while
  // ExactTimeText leaves it to its caller.
  const std::int64_t seconds = ms / 1000;
  char text[48];
  const char point = german ? ',' : '.';
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld%c%03lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), point, static_cast<long long>(ms % 1000));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld%c%03lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60), point, static_cast<long long>(ms % 1000));
  }
  return text;
}

std::string Decibels(double level, bool german) {
  // Silence has no finite logarithm, so it gets its own text. A level of 1.0 is full scale and
  // gives 0.0, and 0.5 gives -6.0.
  if (level <= 0) return "-\u221e dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", 20 * std::log10(level));
  std::string result = text;
  if (german) {
    for (char& c : result) {
      if (c == '.') c = ',';
    }
  }
  return result;
}

// The line break goes before a line rather than after it, so the text never ends in one, and the
// first line may be the title, the artist or the format.
void AddLine(std::string& text, const std::string& line) {
  if (!text.empty()) text += '\n';
  text += line;
}

}  // namespace

std::string ExactTimeText(std::int64_t frame, int rate, bool german) {
  return ExactTime(frame, rate, german);
}

std::string FileInfoText(const FileInfo& info, bool german) {
  // A rate of zero or less stands for no open file, and leaving here also keeps the time divisions
  // below from dividing by zero.
  if (info.rate <= 0) return {};
  std::string format = Grouped(info.rate, german) + " Hz";
  if (!info.encoding.empty()) {
    format += ", ";
    // A bit depth of 0 counts as unknown and is skipped, leaving the encoding alone: ", 16-bit "
    // and the encoding with a depth, just ", " and the encoding without.
    if (info.bits > 0) format += std::to_string(info.bits) + (german ? " Bit " : "-bit ");
    format += info.encoding;
  }
  format += ", " + std::to_string(info.channels) + " ";
  format += german ? (info.channels == 1 ? "Kanal" : "Kan\u00e4le")
                   : (info.channels == 1 ? "channel" : "channels");
  if (!info.channel_layout.empty()) {
    format += " (";
    for (std::size_t i = 0; i < info.channel_layout.size(); ++i) {
      if (i > 0) format += ", ";
      const std::string& speaker = info.channel_layout[i];
      // Only the reserved speaker is translated; the other names appear as the file information
      // gives them.
      format += german && speaker == kReservedSpeaker ? "reserviert" : speaker;
    }
    format += ")";
  }
  // What the file is first, then its format, then what else it tells of itself.
  std::string text;
  if (!info.title.empty()) AddLine(text, (german ? "Titel: " : "Title: ") + info.title);
  if (!info.artist.empty()) AddLine(text, (german ? "Interpret: " : "Artist: ") + info.artist);
  AddLine(text, format);
  AddLine(text, (german ? "Dauer: " : "Duration: ") + ExactTime(info.frames, info.rate, german) +
                    " (" + Grouped(info.frames, german) + (german ? " Frames)" : " frames)"));
  if (info.frames == 0) {
    // Opened and "played" like any other file, but there is nothing to hear.
    AddLine(text, german ? "Die Datei enth\u00e4lt keinen Klang." : "The file holds no sound.");
  }
  if (!info.comment.empty()) {
    AddLine(text, (german ? "Kommentar: " : "Comment: ") + info.comment);
  }
  if (!info.creation_date.empty()) {
    AddLine(text, (german ? "Erstellt: " : "Created: ") + info.creation_date);
  }
  if (!info.software.empty()) AddLine(text, "Software: " + info.software);
  if (!info.description.empty()) {
    AddLine(text, (german ? "Beschreibung: " : "Description: ") + info.description);
  }
  if (!info.originator.empty()) {
    AddLine(text, (german ? "Urheber: " : "Originator: ") + info.originator);
  }
  if (!info.date.empty()) AddLine(text, (german ? "Datum: " : "Date: ") + info.date);
  if (!info.cues.empty()) {
    AddLine(text, (german ? "Cue-Punkte: " : "Cue points: ") + std::to_string(info.cues.size()));
  }
  if (info.loop) {
    AddLine(text, (german ? "Sampler-Schleife: " : "Sampler loop: ") +
                      ExactTime(info.loop->start, info.rate, german) + " \u2013 " +
                      ExactTime(info.loop->end, info.rate, german));
  }
  // This asks whether a peak is present, not whether it is above zero, so a silent file with a
  // known peak still gets its line.
  if (info.peak) {
    AddLine(text, (german ? "Spitzenpegel: " : "Peak level: ") + Decibels(*info.peak, german));
  }
  return text;
}

}  // namespace pelmaro
