// Route table and path matching.
#include "server/router.h"

#include <stdexcept>

#include "common/text.h"

namespace taverdo {

namespace {
// Matches request paths against registered patterns, both split by zerlegen so that they compare
// part by part. Router::route turns a pattern into segments and appends an entry; finden tries the
// entries in registration order through passt. The handler pointer in a Treffer points into the
// table, so the Router must outlive it and take no further routes while it is in use.
std::vector<std::string> zerlegen(const std::string& pfad) {
  std::vector<std::string> r;
  auto teile = teilen(pfad, '/');
  // A leading "/" gives an empty first part; a trailing "/" an empty last one,
  // which is kept so that "/mandant/1/" is not "/mandant/1".
  for (size_t i = 1; i < teile.size(); ++i) r.push_back(teile[i]);
  return r;
}
}  // namespace

void Router::route(const std::string& methode, const std::string& muster, const std::string& endpunkt,
                   Handler handler) {
  Eintrag e{methode, {}, endpunkt, std::move(handler)};
  for (const auto& teil : zerlegen(muster)) {
    // "{mid:int}" gives name "mid" and type "int", hence zahl; an unknown type falls back to wort,
    // and "{}" stays literal text.
    if (teil.size() > 2 && teil.front() == '{' && teil.back() == '}') {
      std::string innen = teil.substr(1, teil.size() - 2);
      auto doppel = innen.find(':');
      std::string name = innen.substr(0, doppel);
      std::string typ = doppel == std::string::npos ? "" : innen.substr(doppel + 1);
      Segment::Art art = typ == "int" ? Segment::zahl : typ == "path" ? Segment::rest : Segment::wort;
      e.segmente.push_back({art, name});
    } else {
      e.segmente.push_back({Segment::fest, teil});
    }
  }
  eintraege_.push_back(std::move(e));
}

bool Router::passt(const Eintrag& e, const std::vector<std::string>& teile,
                   std::map<std::string, std::string>& params) {
  // finden reuses one map for all entries, so values from a failed match must go.
  params.clear();
  size_t i = 0;
  for (const auto& s : e.segmente) {
    if (s.art == Segment::rest) {
      if (i >= teile.size()) return false;
      std::vector<std::string> rest(teile.begin() + static_cast<long>(i), teile.end());
      params[s.text] = verbinden_text(rest, "/");
      // Ends the match, so segments after a rest are never checked; "/a/{p:path}" on "/a/b/c"
      // yields "b/c".
      return !params[s.text].empty();
    }
    if (i >= teile.size()) return false;
    const std::string& t = teile[i];
    switch (s.art) {
      case Segment::fest:
        if (t != s.text) return false;
        break;
      case Segment::wort:
        if (t.empty()) return false;
        params[s.text] = t;
        break;
      case Segment::zahl:
        // Eighteen digits always fit a signed 64-bit integer.
        if (t.empty() || t.size() > 18) return false;
        for (char c : t)
          if (c < '0' || c > '9') return false;
        params[s.text] = t;
        break;
      case Segment::rest: break;
    }
    ++i;
  }
  // Leftover parts mean the path is longer than the pattern.
  return i == teile.size();
}

Router::Treffer Router::finden(const std::string& methode, const std::string& pfad) const {
  Treffer t;
  if (pfad.empty() || pfad[0] != '/') return t;
  auto teile = zerlegen(pfad);
  std::string m = methode == "HEAD" ? "GET" : methode;
  std::map<std::string, std::string> params;
  for (const auto& e : eintraege_) {
    if (!passt(e, teile, params)) continue;
    if (e.methode == m) {
      t.handler = &e.handler;
      t.endpunkt = e.endpunkt;
      t.params = params;
      t.andere_methode = false;
      return t;
    }
    // The search goes on, since a later entry may have the right method.
    t.andere_methode = true;
  }
  return t;
}

std::vector<std::string> Router::endpunkte() const {
  std::vector<std::string> r;
  for (const auto& e : eintraege_) r.push_back(e.endpunkt);
  return r;
}

}  // namespace taverdo
