// Reading the update-information document. A JSON object is read as it is;
// a web page is read by its text lines "key: value", preferably from the
// first code block that holds the checksum line.
#include "update/info.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "common/text.h"
#include "update/adresse.h"
#include "update/html_zeichen.h"
#include "update/version.h"

namespace taverdo {

namespace {

constexpr const char* SCHLUESSEL[] = {"version", "url", "sha256", "hinweis"};

struct CodeLoescher {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct TrefferLoescher {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// A compiled pattern over UTF-8 text with Unicode classes. The patterns are
// constants of this file, so a compile error is a programming error.
class Muster {
 public:
  Muster(const std::string& muster, uint32_t optionen) {
    int fehler = 0;
    PCRE2_SIZE stelle = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(muster.c_str()), PCRE2_ZERO_TERMINATED,
                              optionen | PCRE2_UTF | PCRE2_UCP, &fehler, &stelle, nullptr));
    if (!code_) throw std::logic_error("Muster lässt sich nicht übersetzen: " + muster);
  }

  // The first match at or after start: (begin, end) of the whole match and
  // of group 1 (npos when the group did not take part).
  struct Treffer {
    size_t anfang, ende, gruppe_anfang, gruppe_ende;
  };
  std::optional<Treffer> finden(std::string_view text, size_t start = 0) const {
    std::unique_ptr<pcre2_match_data, TrefferLoescher> m(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0,
                         m.get(), nullptr);
    if (rc <= 0) return std::nullopt;
    PCRE2_SIZE* o = pcre2_get_ovector_pointer(m.get());
    Treffer t{o[0], o[1], std::string_view::npos, std::string_view::npos};
    if (rc > 1 && o[2] != PCRE2_UNSET) {
      t.gruppe_anfang = o[2];
      t.gruppe_ende = o[3];
    }
    return t;
  }

  // Every match replaced by the text.
  std::string ersetzen(std::string_view text, const std::string& durch) const {
    std::string r;
    size_t pos = 0;
    while (auto t = finden(text, pos)) {
      r.append(text.substr(pos, t->anfang - pos));
      r += durch;
      pos = t->ende;
      // An empty match would be found again at the same place.
      if (t->ende == t->anfang) {
        if (pos >= text.size()) break;
        r.push_back(text[pos++]);
      }
    }
    if (pos < text.size()) r.append(text.substr(pos));
    return r;
  }

 private:
  std::unique_ptr<pcre2_code, CodeLoescher> code_;
};

const Muster& code_block() {
  static const Muster m("<code(?:\\s[^>]*)?>(.*?)</code>", PCRE2_CASELESS | PCRE2_DOTALL);
  return m;
}
const Muster& html_tag() {
  static const Muster m("<[^>]+>", 0);
  return m;
}
const Muster& skript_oder_stil() {
  static const Muster m("<(script|style)\\b[^>]*>.*?</\\1\\s*>", PCRE2_CASELESS | PCRE2_DOTALL);
  return m;
}
const Muster& pruefsummen_zeile() {
  static const Muster m("^\\s*sha256\\s*:", PCRE2_CASELESS | PCRE2_MULTILINE);
  return m;
}
// The key at the start of a line, then the colon; after it white space,
// line breaks included, and the value is the rest of the line on which the
// first non-blank character stands, without trailing white space.
const Muster& schluessel_zeile(const std::string& schluessel) {
  static const std::map<std::string, Muster> muster = [] {
    std::map<std::string, Muster> m;
    for (const char* s : SCHLUESSEL)
      m.emplace(s, Muster(std::string("^[^\\S\\n]*") + s + "[^\\S\\n]*:\\s*(\\S(?:[^\\n]*\\S)?)",
                          PCRE2_CASELESS | PCRE2_MULTILINE));
    return m;
  }();
  return muster.at(schluessel);
}

// Tags become line breaks, references are decoded.
std::string als_text(std::string_view html) { return html_dekodieren(html_tag().ersetzen(html, "\n")); }

std::string json_text(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

std::map<std::string, std::string> aus_json(const std::string& text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(e.what());
  }
  std::map<std::string, std::string> werte;
  if (!doc.is_object()) return werte;
  for (const char* s : SCHLUESSEL) {
    auto it = doc.find(s);
    if (it != doc.end() && !it->is_null()) werte[s] = json_text(*it);
  }
  return werte;
}

std::map<std::string, std::string> aus_seite(const std::string& seite) {
  // The first code block with a checksum line holds the information; the
  // rest of the page may name other versions.
  std::string lesen;
  bool block = false;
  for (size_t pos = 0; !block;) {
    auto t = code_block().finden(seite, pos);
    if (!t) break;
    std::string_view inhalt =
        std::string_view(seite).substr(t->gruppe_anfang, t->gruppe_ende - t->gruppe_anfang);
    if (pruefsummen_zeile().finden(als_text(inhalt))) {
      lesen = std::string(inhalt);
      block = true;
    }
    pos = t->ende;
  }
  if (!block) lesen = skript_oder_stil().ersetzen(seite, "");

  std::string text = als_text(lesen);
  // No-break spaces count as blanks between key and value.
  std::string ohne_nbsp;
  ohne_nbsp.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\xC2\xA0") == 0) {
      ohne_nbsp.push_back(' ');
      ++i;
    } else {
      ohne_nbsp.push_back(text[i]);
    }
  }

  std::map<std::string, std::string> werte;
  for (const char* s : SCHLUESSEL)
    if (auto t = schluessel_zeile(s).finden(ohne_nbsp))
      werte[s] = ohne_nbsp.substr(t->gruppe_anfang, t->gruppe_ende - t->gruppe_anfang);
  return werte;
}

bool ist_pruefsumme(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

std::map<std::string, std::string> update_info_lesen(std::string_view dokument) {
  std::string text = utf8_bereinigen(dokument);
  if (beginnt_mit(text, "\xEF\xBB\xBF")) text.erase(0, 3);
  text = trim(text);
  if (beginnt_mit(text, "{")) return aus_json(text);
  return aus_seite(text);
}

std::optional<UpdateInfo> update_info_pruefen(const std::map<std::string, std::string>& werte,
                                              const std::string& quelle) {
  auto wert = [&](const char* k) {
    auto it = werte.find(k);
    return it == werte.end() ? std::string() : it->second;
  };
  UpdateInfo info{wert("version"), wert("url"), wert("sha256"), wert("hinweis")};
  if (!version_gueltig(info.version) || !ist_pruefsumme(info.sha256) || !update_adresse_ok(info.url, quelle))
    return std::nullopt;
  return info;
}

}  // namespace taverdo
