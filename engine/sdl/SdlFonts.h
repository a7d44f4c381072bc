// Fonts for on-screen text: located through fontconfig, opened with SDL_ttf (HarfBuzz shaping)
// and cached per face and pixel size.
//
// Latin text uses "Noto Sans", text in Devanagari "Noto Sans Devanagari", each with its bold
// face. A line mixing both is cut into script runs; each run is shaped with its own font and
// script tag (Devanagari needs "Deva" for its conjuncts and vowel signs) and the runs are
// placed side by side on one baseline.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace eng {

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct ScriptRun {
  size_t begin = 0, end = 0;  // byte range in the text
  bool devanagari = false;
};

class SdlFonts {
 public:
  static constexpr const char* kLatinFamily = "Noto Sans";
  static constexpr const char* kDevanagariFamily = "Noto Sans Devanagari";

  SdlFonts();
  ~SdlFonts();
  SdlFonts(const SdlFonts&) = delete;
  SdlFonts& operator=(const SdlFonts&) = delete;

  // False when SDL_ttf could not start; nothing is drawn then.
  bool Ok() const { return ttfOk_; }

  // Devanagari block U+0900..U+097F and its extensions (U+A8E0..U+A8FF, U+1CD0..U+1CFF).
  static bool IsDevanagari(char32_t cp);
  // Spaces, digits and the punctuation both faces carry; they join the run around them.
  static bool IsNeutral(char32_t cp);
  static bool ContainsDevanagari(std::string_view utf8);
  // Maximal runs of one script; neutral characters join the run before them (or the first
  // run when they lead). Malformed UTF-8 bytes count as Latin.
  static std::vector<ScriptRun> SplitRuns(std::string_view utf8);
  // The file fontconfig matches for the family and weight; empty when it finds nothing.
  // `exactFamily` tells whether the match is the family asked for rather than a substitute.
  static std::string FindFontFile(const std::string& family, bool bold, bool* exactFamily = nullptr,
                                  bool* hasBoldFace = nullptr);

  // The cached font for a script, weight and pixel size; null when no font file was found.
  TTF_Font* Font(bool devanagari, bool bold, int pixelSize);

  // One line of text in white on transparent (ARGB8888), null for empty text or no font.
  SurfacePtr RenderLine(std::string_view utf8, int pixelSize, bool bold);
  // Width in pixels of one line as RenderLine would draw it.
  int LineWidth(std::string_view utf8, int pixelSize, bool bold);
  // Distance between baselines of consecutive lines, and the height of one line's surface.
  int LineSkip(int pixelSize, bool bold);
  int LineHeight(int pixelSize, bool bold);
  // Lines of the text: split at '\n' and, when maxWidth > 0, wrapped at spaces so each fits
  // (a single word wider than maxWidth keeps a line of its own).
  std::vector<std::string> Wrap(std::string_view utf8, int pixelSize, bool bold, int maxWidth);

  size_t OpenFontCount() const { return fonts_.size(); }

 private:
  struct Face {
    std::string file;
    bool synthesizeBold = false;  // no bold face installed: let FreeType embolden
    bool looked = false;
  };
  Face& FaceFor(bool devanagari, bool bold);

  bool ttfOk_ = false;
  Face faces_[2][2];  // [devanagari][bold]
  std::map<std::tuple<bool, bool, int>, TTF_Font*> fonts_;
};

}  // namespace eng
