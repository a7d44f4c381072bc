/*
 * Measures UTF-8 text and renders it as white surfaces, one script run at a time. SplitRuns cuts a
 * line by script, Font supplies an open font for each run, and RenderLine joins the resulting
 * surfaces on one baseline. LineWidth walks the same runs, and Wrap relies on it to choose line
 * breaks. A face's file is looked up once, on first use, while open fonts sit in a cache that is
 * emptied when full. When a font cannot be had, Font returns null and its callers carry on without
 * that run.
 */
#include "engine/sdl/SdlFonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>

#include "engine/Log.h"

namespace eng {

namespace {

// Fonts are opened per pixel size; resizing a window through many sizes should not keep every
// size open for the rest of the run.
constexpr size_t kMaxOpenFonts = 48;

// Decodes one code point at `i`; a malformed sequence yields U+FFFD and one byte.
char32_t DecodeUtf8(std::string_view s, size_t i, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  int n = 0;
  char32_t cp = 0;
  // The high bits of the lead byte give the number of continuation bytes, and its low bits start
  // the code point. For E0 A4 95, n is 2 and cp goes 0, 0x24, 0x915.
  if ((b0 & 0xE0) == 0xC0) { n = 1; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { n = 2; cp = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { n = 3; cp = b0 & 0x07; }
  else return 0xFFFD;
  // The last continuation byte sits at i + n and must lie inside the text. On this and the other
  // malformed paths len is still 1, so callers step one byte on and try again from there.
  if (i + size_t(n) >= s.size()) return 0xFFFD;
  for (int k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + size_t(k)]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Set only after every continuation byte has passed its check.
  len = size_t(n) + 1;
  return cp;
}

}  // namespace

// If SDL_ttf fails to start, the object stays usable: ttfOk_ remains false and Font answers null
// to every request.
SdlFonts::SdlFonts() {
  if (TTF_Init() != 0) {
    log::Error("SDL_ttf cannot start, no text will be drawn: {}", TTF_GetError());
    return;
  }
  ttfOk_ = true;
}

SdlFonts::~SdlFonts() {
  // Fonts must be closed while SDL_ttf is still running, so this comes before TTF_Quit.
  for (auto& [key, f] : fonts_) TTF_CloseFont(f);
  fonts_.clear();
  if (ttfOk_) TTF_Quit();
}

bool SdlFonts::IsDevanagari(char32_t cp) {
  return (cp >= 0x0900 && cp <= 0x097F) || (cp >= 0xA8E0 && cp <= 0xA8FF) ||
         (cp >= 0x1CD0 && cp <= 0x1CFF);
}

bool SdlFonts::IsNeutral(char32_t cp) {
  // The ranges leave gaps on purpose of the test: '$' (0x24), '&' (0x26) and '@' (0x40) are not
  // neutral, so SplitRuns treats them as Latin letters.
  if (cp >= 0x20 && cp <= 0x23) return true;
  if (cp == 0x25) return true;
  if (cp >= 0x27 && cp <= 0x3F) return true;  // ' ( ) * + , - . / digits : ; < = > ?
  if (cp >= 0x5B && cp <= 0x5F) return true;
  if (cp >= 0x7B && cp <= 0x7E) return true;
  if (cp == 0xA0) return true;
  if (cp >= 0x200B && cp <= 0x200D) return true;  // zero-width space, (non-)joiner
  switch (cp) {
    case 0x2010: case 0x2013: case 0x2014: case 0x2018: case 0x2019:
    case 0x201C: case 0x201D: case 0x2026: case 0x20B9:
      return true;
    default:
      return false;
  }
}

bool SdlFonts::ContainsDevanagari(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len;
    if (IsDevanagari(DecodeUtf8(s, i, len))) return true;
    i += len;
  }
  return false;
}

// The runs cover the text without gaps or overlaps, and empty text gives none. For "12 कab" the
// neutral "12 " opens a run at bytes 0 to 3, the three-byte letter turns it into a Devanagari run
// ending at 6, and "ab" starts a Latin run from 6 to 8.
std::vector<ScriptRun> SdlFonts::SplitRuns(std::string_view s) {
  std::vector<ScriptRun> runs;
  // Stays -1 until the first character that is not neutral, then is 0 for the rest of the scan.
  int leading = -1;  // script of the run still made of neutral characters only
  for (size_t i = 0; i < s.size();) {
    size_t len;
    const char32_t cp = DecodeUtf8(s, i, len);
    if (IsNeutral(cp)) {
      if (runs.empty()) runs.push_back({i, i + len, false});
      else runs.back().end = i + len;
    } else {
      const bool deva = IsDevanagari(cp);
      if (runs.empty()) {
        runs.push_back({i, i + len, deva});
        leading = 0;
      } else if (leading < 0) {
        // The neutral prefix takes the script of the first letter.
        runs.back().devanagari = deva;
        runs.back().end = i + len;
        leading = 0;
      } else if (runs.back().devanagari == deva) {
        runs.back().end = i + len;
      } else {
        runs.push_back({i, i + len, deva});
      }
    }
    i += len;
  }
  return runs;
}

std::string SdlFonts::FindFontFile(const std::string& family, bool bold, bool* exactFamily,
                                   bool* hasBoldFace) {
  // Fontconfig is initialised once per process, shared by all instances; a failure is remembered
  // and makes every later lookup return an empty name.
  static std::once_flag once;
  static bool fcOk = false;
  std::call_once(once, [] { fcOk = FcInit() == FcTrue; });
  if (exactFamily) *exactFamily = false;
  if (hasBoldFace) *hasBoldFace = false;
  if (!fcOk) return {};

  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
  // Fontconfig expects both substitutions on a pattern before FcFontMatch; they apply the
  // configured rules and fill in the properties left unset.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  // Released before the null check so that both paths free it.
  FcPatternDestroy(pat);
  if (!match) return {};

  std::string file;
  FcChar8* value = nullptr;
  // The string returned belongs to the match pattern, so it has to be copied before the pattern is
  // destroyed below.
  if (FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch && value)
    file = reinterpret_cast<const char*>(value);
  if (exactFamily && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value)
    *exactFamily = family == reinterpret_cast<const char*>(value);
  int weight = 0;
  // Demibold or heavier counts as a bold face. If the weight cannot be read, the answer stays
  // false.
  if (hasBoldFace && FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch)
    *hasBoldFace = weight >= FC_WEIGHT_DEMIBOLD;
  FcPatternDestroy(match);
  return file;
}

SdlFonts::Face& SdlFonts::FaceFor(bool devanagari, bool bold) {
  Face& face = faces_[devanagari][bold];
  if (face.looked) return face;
  // Marked before the search, so a failed lookup is also remembered and neither repeated nor
  // logged again for this face.
  face.looked = true;
  const std::string family = devanagari ? kDevanagariFamily : kLatinFamily;
  bool exact = false, boldFace = false;
  face.file = FindFontFile(family, bold, &exact, &boldFace);
  if (face.file.empty()) {
    log::Error("no font found for '{}'{}; its text is not drawn", family, bold ? " bold" : "");
    return face;
  }
  if (!exact)
    log::Warn("font '{}' is not installed; using '{}' instead", family, face.file);
  // Bold was asked for but the matched file is a lighter face, so Font will turn on SDL_ttf's bold
  // style.
  face.synthesizeBold = bold && !boldFace;
  log::Debug("font '{}'{}: {}", family, bold ? " bold" : "", face.file);
  return face;
}

// The cache owns the returned font. A later call that finds the cache full closes it, so use the
// pointer before asking for another font.
TTF_Font* SdlFonts::Font(bool devanagari, bool bold, int pixelSize) {
  if (!ttfOk_) return nullptr;
  // Clamped before the key is built, so sizes 512 and 600 share one entry.
  pixelSize = std::clamp(pixelSize, 1, 512);
  const auto key = std::make_tuple(devanagari, bold, pixelSize);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  const Face& face = FaceFor(devanagari, bold);
  if (face.file.empty()) return nullptr;
  // At 48 open fonts the whole cache is emptied, not just one entry; sizes still in use are
  // reopened when next requested.
  if (fonts_.size() >= kMaxOpenFonts) {
    for (auto& [k, f] : fonts_) TTF_CloseFont(f);
    fonts_.clear();
  }
  TTF_Font* font = TTF_OpenFont(face.file.c_str(), pixelSize);
  if (!font) {
    log::Error("cannot open font '{}': {}", face.file, TTF_GetError());
    return nullptr;
  }
  TTF_SetFontScriptName(font, devanagari ? "Deva" : "Latn");
  TTF_SetFontDirection(font, TTF_DIRECTION_LTR);
  if (face.synthesizeBold) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
  fonts_[key] = font;
  return font;
}

SurfacePtr SdlFonts::RenderLine(std::string_view text, int pixelSize, bool bold) {
  const SDL_Color white{255, 255, 255, 255};
  struct Piece {
    SurfacePtr surface;
    int ascent;
  };
  std::vector<Piece> pieces;
  int width = 0, ascent = 0, descent = 0;
  for (const ScriptRun& run : SplitRuns(text)) {
    TTF_Font* font = Font(run.devanagari, bold, pixelSize);
    // A run without a font takes no space in the line, and LineWidth skips it the same way.
    if (!font) continue;
    const std::string part(text.substr(run.begin, run.end - run.begin));
    SurfacePtr s(TTF_RenderUTF8_Blended(font, part.c_str(), white));
    if (!s) continue;  // zero width, e.g. only spaces
    const int a = TTF_FontAscent(font);
    width += s->w;
    ascent = std::max(ascent, a);
    // Ascent and descent are tracked separately because the tallest part above the baseline and
    // the deepest below may come from different fonts.
    descent = std::max(descent, s->h - a);
    pieces.push_back({std::move(s), a});
  }
  if (pieces.empty()) return nullptr;
  // A single run needs no joining, so its surface is handed over as it is.
  if (pieces.size() == 1) return std::move(pieces.front().surface);

  SurfacePtr line(SDL_CreateRGBSurfaceWithFormat(0, width, ascent + descent, 32,
                                                 SDL_PIXELFORMAT_ARGB8888));
  if (!line) return nullptr;
  SDL_FillRect(line.get(), nullptr, 0);
  int x = 0;
  for (Piece& p : pieces) {
    // Copies colour and alpha unchanged. Blending onto the zeroed line would darken the partly
    // transparent glyph edges.
    SDL_SetSurfaceBlendMode(p.surface.get(), SDL_BLENDMODE_NONE);
    // Lowers each piece until its baseline meets the common one. With ascents 20 and 24 the line's
    // ascent is 24, so the first piece starts at y = 4 and the second at y = 0.
    SDL_Rect dst{x, ascent - p.ascent, p.surface->w, p.surface->h};
    SDL_BlitSurface(p.surface.get(), nullptr, line.get(), &dst);
    x += p.surface->w;
  }
  return line;
}

int SdlFonts::LineWidth(std::string_view text, int pixelSize, bool bold) {
  int width = 0;
  for (const ScriptRun& run : SplitRuns(text)) {
    TTF_Font* font = Font(run.devanagari, bold, pixelSize);
    if (!font) continue;
    const std::string part(text.substr(run.begin, run.end - run.begin));
    int w = 0, h = 0;
    if (TTF_SizeUTF8(font, part.c_str(), &w, &h) == 0) width += w;
  }
  return width;
}

int SdlFonts::LineSkip(int pixelSize, bool bold) {
  int skip = 0;
  // Takes the larger value of the two scripts whatever the text holds, so lines keep the same
  // spacing when their script changes. The pixel size stands in when neither font opens.
  for (bool deva : {false, true})
    if (TTF_Font* f = Font(deva, bold, pixelSize)) skip = std::max(skip, TTF_FontLineSkip(f));
  return skip > 0 ? skip : pixelSize;
}

int SdlFonts::LineHeight(int pixelSize, bool bold) {
  int h = 0;
  for (bool deva : {false, true})
    if (TTF_Font* f = Font(deva, bold, pixelSize)) h = std::max(h, TTF_FontHeight(f));
  return h > 0 ? h : pixelSize;
}

std::vector<std::string> SdlFonts::Wrap(std::string_view text, int pixelSize, bool bold,
                                        int maxWidth) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each pass handles one paragraph and adds at least one line, so empty text gives one empty line
  // and a final '\n' adds another.
  while (true) {
    const size_t nl = text.find('\n', start);
    const std::string_view para =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (maxWidth <= 0) {
      lines.emplace_back(para);
    } else {
      std::string line;
      size_t p = 0;
      bool any = false;
      // The <= lets a trailing space produce one last empty word, which keeps that space in the
      // line.
      while (p <= para.size()) {
        size_t sp = para.find(' ', p);
        if (sp == std::string_view::npos) sp = para.size();
        const std::string_view word = para.substr(p, sp - p);
        std::string candidate = line;
        // Tests any rather than whether the line is empty, so that leading spaces are kept too.
        if (any) candidate += ' ';
        candidate += word;
        // Measures the whole candidate, as shaping can make it differ from the sum of its words.
        // If "aa bb" is 90 wide and "aa bb cc" 140, a limit of 100 gives "aa bb" and then "cc".
        // The first word is accepted unmeasured, so no empty line precedes an overlong one.
        if (!any || LineWidth(candidate, pixelSize, bold) <= maxWidth) {
          line = std::move(candidate);
        } else {
          lines.push_back(std::move(line));
          line = std::string(word);
        }
        any = true;
        p = sp + 1;
      }
      lines.push_back(std::move(line));
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace eng
