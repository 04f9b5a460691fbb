// The request context: form and query access, path ids, the request's
// database connection and the thread's current request.
#include "server/anfrage.h"

#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "common/text.h"
#include "server/pfade.h"
#include "server/rahmen.h"

namespace taverdo {

namespace {

thread_local Anfrage* t_anfrage = nullptr;

int hexwert(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one x-www-form-urlencoded component; a broken "%" escape is kept
// as written.
std::string url_dekodieren(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      r.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hexwert(s[i + 1]) >= 0 && hexwert(s[i + 2]) >= 0) {
      r.push_back(static_cast<char>(hexwert(s[i + 1]) * 16 + hexwert(s[i + 2])));
      i += 2;
    } else {
      r.push_back(c);
    }
  }
  return r;
}

// Calls f(name, value) for every field of an urlencoded text, both still
// encoded (a field without "=" has an empty value), until f returns false.
template <typename F>
void felder_durchgehen(std::string_view text, F&& f) {
  size_t a = 0;
  while (a <= text.size()) {
    size_t b = text.find('&', a);
    if (b == std::string_view::npos) b = text.size();
    std::string_view teil = text.substr(a, b - a);
    if (!teil.empty()) {
      size_t gl = teil.find('=');
      std::string_view wert = gl == std::string_view::npos ? std::string_view{} : teil.substr(gl + 1);
      if (!f(teil.substr(0, gl), wert)) return;
    }
    a = b + 1;
  }
}

// Every value of the name in an urlencoded text, or only the first one.
bool suchen(std::string_view text, const std::string& name, std::string* wert,
            std::vector<std::string>* alle = nullptr) {
  bool gefunden = false;
  felder_durchgehen(text, [&](std::string_view n, std::string_view w) {
    if (url_dekodieren(n) != name) return true;
    gefunden = true;
    if (!alle) {
      if (wert) *wert = url_dekodieren(w);
      return false;
    }
    alle->push_back(url_dekodieren(w));
    return true;
  });
  return gefunden;
}

std::string_view query_text(const httplib::Request& req) {
  std::string_view t = req.target;
  auto q = t.find('?');
  return q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
}

bool ist_formular(const httplib::Request& req) {
  auto ct = lower_ascii(req.get_header_value("Content-Type"));
  return beginnt_mit(ct, "application/x-www-form-urlencoded");
}

}  // namespace

namespace {

// The page cache of a connection that only reads. Every request opens its
// own connection, so the cache starts empty and a page reads each table
// page once or twice: kept whole, SQLite's default of 2 MB held a copy of
// the register per page in flight. Requests that change data keep the
// default, so a long transaction (an import) is not written out early.
constexpr const char* LESE_CACHE = "PRAGMA cache_size = -512";

constexpr const char* ERSETZT_TEXT = "die Datenbank wurde inzwischen wiederhergestellt";

}  // namespace

db::Verbindung& Anfrage::db() {
  if (!con_) {
    con_.emplace(db::Verbindung::oeffnen(DB_PATH(), true));
    if (req.method == "GET" || req.method == "HEAD") con_->skript(LESE_CACHE);
    con_->schreibpruefung_setzen([this](db::Verbindung& c) {
      if (sitzung_geheim.empty()) return;
      auto z = c.eine("SELECT wert FROM einstellung WHERE schluessel = 'secret_key'");
      if (!z || z->text(0) != sitzung_geheim) throw db::Fehler(ERSETZT_TEXT, db::Fehler::ERSETZT);
    });
  }
  return *con_;
}

void Anfrage::db_schliessen() { con_.reset(); }

struct Anfrage::Felder {
  std::unordered_map<std::string, std::vector<std::string_view>> werte;
};

// The body is split once: a form of hundreds of fields (the column choice
// of a large import) is looked up field by field, and each lookup scanning
// a body of many megabytes would cost seconds. The frame bounds the number
// of fields (FORMULAR_FELDER_MAX), and with it this index.
const Anfrage::Felder& Anfrage::felder() const {
  if (felder_) return *felder_;
  auto f = std::make_shared<Felder>();
  if (ist_formular(req))
    felder_durchgehen(req.body, [&f](std::string_view name, std::string_view wert) {
      f->werte[url_dekodieren(name)].push_back(wert);
      return true;
    });
  felder_ = std::move(f);
  return *felder_;
}

std::string Anfrage::form(const std::string& name) const {
  std::string w;
  const auto& werte = felder().werte;
  if (auto it = werte.find(name); it != werte.end())
    return utf8_bereinigen(url_dekodieren(it->second.front()));
  if (req.has_file(name)) return utf8_bereinigen(req.get_file_value(name).content);
  if (req.method == "GET" && suchen(query_text(req), name, &w)) return utf8_bereinigen(w);
  return {};
}

bool Anfrage::hat_form(const std::string& name) const {
  if (felder().werte.count(name)) return true;
  if (req.has_file(name)) return true;
  return req.method == "GET" && suchen(query_text(req), name, nullptr);
}

std::vector<std::string> Anfrage::form_liste(const std::string& name) const {
  std::vector<std::string> roh;
  if (ist_formular(req)) {
    const auto& werte = felder().werte;
    if (auto it = werte.find(name); it != werte.end())
      for (auto w : it->second) roh.push_back(url_dekodieren(w));
  } else if (req.has_file(name)) {
    auto [von, bis] = req.files.equal_range(name);
    for (auto it = von; it != bis; ++it) roh.push_back(it->second.content);
  } else if (req.method == "GET") {
    suchen(query_text(req), name, nullptr, &roh);
  }
  for (auto& w : roh) w = utf8_bereinigen(w);
  return roh;
}

std::string Anfrage::query(const std::string& name) const {
  std::string w;
  if (suchen(query_text(req), name, &w)) return utf8_bereinigen(w);
  return {};
}

std::int64_t Anfrage::id(const std::string& name) const {
  auto it = pfad_params.find(name);
  if (it == pfad_params.end() || it->second.empty() || it->second.size() > 18) nicht_gefunden();
  std::int64_t v = 0;
  for (char c : it->second) {
    if (c < '0' || c > '9') nicht_gefunden();
    v = v * 10 + (c - '0');
  }
  return v;
}

Anfrage* aktuelle_anfrage() { return t_anfrage; }

AnfrageBindung::AnfrageBindung(Anfrage& a) : vorher_(t_anfrage) { t_anfrage = &a; }
AnfrageBindung::~AnfrageBindung() { t_anfrage = vorher_; }

db::Verbindung& get_db() {
  if (!t_anfrage) throw std::logic_error("get_db außerhalb einer Anfrage");
  return t_anfrage->db();
}

}  // namespace taverdo
