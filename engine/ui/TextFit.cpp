#include "engine/ui/TextFit.h"

#include <algorithm>
#include <vector>

namespace eng {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// Byte length of the code point at i (1 for malformed bytes) and its value.
size_t Decode(std::string_view s, size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) n = 1;
  cp = n == 1 ? b : char32_t(b & (0x7F >> n));
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | char32_t(static_cast<unsigned char>(s[i + k]) & 0x3F);
  return n;
}

// Marks that attach to the letter before them (Devanagari signs, general combining marks).
bool Attaches(char32_t cp) {
  return (cp >= 0x0900 && cp <= 0x0903) || (cp >= 0x093A && cp <= 0x094F && cp != 0x093D) ||
         (cp >= 0x0951 && cp <= 0x0957) || cp == 0x0962 || cp == 0x0963 ||
         (cp >= 0x0300 && cp <= 0x036F) || cp == 0x200C || cp == 0x200D;
}

constexpr char32_t kVirama = 0x094D;

// Byte offsets where the line may be cut, shortest prefix first (0 excluded).
std::vector<size_t> CutPoints(std::string_view s) {
  std::vector<size_t> cuts;
  char32_t prev = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = Decode(s, i, cp);
    if (i > 0 && !Attaches(cp) && prev != kVirama) cuts.push_back(i);
    prev = cp;
    i += n;
  }
  return cuts;
}

}  // namespace

FittedLine FitLine(std::string_view utf8, int pixelSize, int minPixelSize, int maxWidth,
                   const LineWidthFn& widthOf) {
  FittedLine out{pixelSize, std::string(utf8), false};
  if (maxWidth <= 0 || utf8.empty() || !widthOf) return out;
  minPixelSize = std::clamp(minPixelSize, 1, std::max(1, pixelSize));
  for (int px = pixelSize; px >= minPixelSize; --px)
    if (widthOf(utf8, px) <= maxWidth) {
      out.pixelSize = px;
      return out;
    }
  out.pixelSize = minPixelSize;
  out.cut = true;
  // Longest prefix that fits with the ellipsis; the ellipsis alone when nothing does.
  const std::vector<size_t> cuts = CutPoints(utf8);
  std::string best(kEllipsis);
  size_t lo = 0, hi = cuts.size();  // search over cuts[0 .. hi)
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    std::string candidate(utf8.substr(0, cuts[mid]));
    // A cut line does not end in a space before the ellipsis.
    while (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
    candidate += kEllipsis;
    if (widthOf(candidate, minPixelSize) <= maxWidth) {
      best = std::move(candidate);
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  out.text = std::move(best);
  return out;
}

}  // namespace eng
