#pragma once

namespace pelmaro {

// The main window's texts that follow the language; '&' marks the access key.
struct Captions {
  const char* MNU_FILE;
  const char* MNU_OPEN;
  const char* MNU_OPTIONS;
  const char* MNU_EXIT;
  const char* MNU_HELP;
  const char* MNU_ABOUT;
  const char* BTN_PREV;
  const char* BTN_NEXT;
  // The device bar's buttons carry icons; these are their screen-reader names and tooltips.
  const char* BTN_PLAY;
  const char* BTN_PAUSE;
  const char* BTN_STOP;
};

inline constexpr Captions kGermanCaptions{"&Datei",     "&Öffnen...", "&Optionen...", "&Beenden",
                                          "&Hilfe",     "&Über...",   "&Vorheriges",  "&Nächstes",
                                          "Wiedergabe", "Pause",      "Stopp"};
inline constexpr Captions kEnglishCaptions{"&File", "&Open...",  "O&ptions...", "&Close",
                                           "&Help", "&About...", "&Previous",   "&Next",
                                           "Play",  "Pause",     "Stop"};

// The Control key as the language writes it in a menu's shortcut ("Strg+O").
inline constexpr const char* ControlKeyName(bool german) { return german ? "Strg" : "Ctrl"; }

inline constexpr const Captions& CaptionTable(bool german) {
  return german ? kGermanCaptions : kEnglishCaptions;
}

}  // namespace pelmaro
