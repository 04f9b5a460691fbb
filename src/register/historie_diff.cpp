// Word-level difference by the longest common subsequence of the words,
// bounded by the product of the word counts.
#include "register/historie_diff.h"

#include <cstdint>

namespace taverdo {

namespace {

bool leerraum(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Words with the white space that follows them; leading white space is a
// word of its own, so that the parts give back the text exactly.
std::vector<std::string> woerter(const std::string& s) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < s.size()) {
    size_t a = i;
    while (i < s.size() && !leerraum(s[i])) ++i;
    while (i < s.size() && leerraum(s[i])) ++i;
    r.push_back(s.substr(a, i - a));
  }
  return r;
}

// Compares words without their trailing blanks, so that a word moved to the
// end of a line counts as kept.
std::string_view kern(const std::string& w) {
  size_t e = w.size();
  while (e > 0 && leerraum(w[e - 1])) --e;
  return std::string_view(w).substr(0, e);
}

void anhaengen(std::vector<Textteil>& r, TeilArt art, const std::string& text) {
  if (!r.empty() && r.back().art == art)
    r.back().text += text;
  else
    r.push_back({art, text});
}

}  // namespace

std::optional<std::vector<Textteil>> wortweise(const std::string& alt, const std::string& neu,
                                               std::size_t grenze) {
  const auto a = woerter(alt), b = woerter(neu);
  // Equal beginnings and ends cost nothing; only the middle is compared.
  size_t vorn = 0;
  while (vorn < a.size() && vorn < b.size() && a[vorn] == b[vorn]) ++vorn;
  size_t hinten = 0;
  while (hinten < a.size() - vorn && hinten < b.size() - vorn &&
         a[a.size() - 1 - hinten] == b[b.size() - 1 - hinten])
    ++hinten;
  const size_t n = a.size() - vorn - hinten, m = b.size() - vorn - hinten;
  if (n != 0 && m != 0 && n > grenze / m) return std::nullopt;

  // laenge[i][j]: common words of a[vorn+i..] and b[vorn+j..] (in the middle).
  std::vector<std::uint32_t> laenge((n + 1) * (m + 1), 0);
  auto L = [&](size_t i, size_t j) -> std::uint32_t& { return laenge[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      L(i, j) =
          kern(a[vorn + i]) == kern(b[vorn + j]) ? L(i + 1, j + 1) + 1 : std::max(L(i + 1, j), L(i, j + 1));

  std::vector<Textteil> r;
  for (size_t k = 0; k < vorn; ++k) anhaengen(r, TeilArt::gleich, a[k]);
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && kern(a[vorn + i]) == kern(b[vorn + j])) {
      // The word is kept; the blanks after it may differ.
      const std::string& x = a[vorn + i];
      const std::string& y = b[vorn + j];
      const size_t k = kern(x).size();
      anhaengen(r, TeilArt::gleich, x.substr(0, k));
      if (x.compare(k, std::string::npos, y, k, std::string::npos) == 0) {
        if (x.size() > k) anhaengen(r, TeilArt::gleich, x.substr(k));
      } else {
        if (x.size() > k) anhaengen(r, TeilArt::weg, x.substr(k));
        if (y.size() > k) anhaengen(r, TeilArt::neu, y.substr(k));
      }
      ++i;
      ++j;
    } else if (i < n && (j == m || L(i + 1, j) >= L(i, j + 1))) {
      // What goes comes before what is put in its place.
      anhaengen(r, TeilArt::weg, a[vorn + i]);
      ++i;
    } else {
      anhaengen(r, TeilArt::neu, b[vorn + j]);
      ++j;
    }
  }
  for (size_t k = b.size() - hinten; k < b.size(); ++k) anhaengen(r, TeilArt::gleich, b[k]);
  return r;
}

}  // namespace taverdo
