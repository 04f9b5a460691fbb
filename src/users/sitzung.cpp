// The session lives entirely in the browser's cookie: base64url(JSON) "."
// base64url(HMAC-SHA256). The signing key is the active database's
// "secret_key" bound to the user's password hash and the database file's
// path: a cookie from another database (also from a copy of this one), of a
// user whose password has changed since, or altered by a single byte, does
// not verify and counts as an empty session.
#include "users/sitzung.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/krypto.h"
#include "common/text.h"
#include "platform/pfad.h"
#include "server/pfade.h"
#include "server/schema.h"

namespace taverdo {

namespace {

// Separates the signature of a session from any other use of the key.
constexpr std::string_view SIGNATUR_ZWECK = "verzeichnis_sitzung:";

std::string signatur(std::string_view nutzlast, const std::string& schluessel) {
  return hmac_sha256(schluessel, std::string(SIGNATUR_ZWECK) + std::string(nutzlast));
}

// The value of the cookie with this name in the request's Cookie headers.
std::optional<std::string> cookie_wert(const httplib::Request& req, const std::string& name) {
  auto bereich = req.headers.equal_range("Cookie");
  for (auto it = bereich.first; it != bereich.second; ++it) {
    for (const auto& teil : teilen(it->second, ';')) {
      std::string t = trim(teil);
      auto gl = t.find('=');
      if (gl == std::string::npos) continue;
      if (trim(t.substr(0, gl)) == name) return trim(t.substr(gl + 1));
    }
  }
  return std::nullopt;
}

// The name a cookie claims, before its signature is checked (the key
// depends on that user's row).
std::optional<std::string> behaupteter_name(const std::string& wert) {
  auto punkt = wert.find('.');
  if (punkt == std::string::npos) return std::nullopt;
  std::string json_text;
  if (!base64url_dekodieren(wert.substr(0, punkt), json_text)) return std::nullopt;
  auto j = nlohmann::json::parse(json_text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("benutzer");
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The file itself, whatever spelling of its path is active.
std::string dateiidentitaet(const std::string& pfad) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(plattform::pfad(pfad), ec);
  return ec ? pfad : plattform::pfadtext(p);
}

// The stored name and password hash of the user, on the request's
// connection when there is a request.
std::optional<db::Zeile> benutzer_zeile(const std::string& name) {
  const char* SQL = "SELECT name, pw_hash FROM benutzer WHERE name = ?";
  if (Anfrage* a = aktuelle_anfrage()) return a->db().eine(SQL, {name});
  auto con = verbinden();
  return con.eine(SQL, {name});
}

}  // namespace

std::string sitzung_schluessel(const std::string& geheim, const std::string& pw_hash, const std::string& db_pfad) {
  std::string bindung = "bindung:";
  bindung += pw_hash;
  bindung.push_back('\0');
  bindung += dateiidentitaet(db_pfad);
  return hex_kodieren(hmac_sha256(geheim, bindung));
}

std::optional<std::string> sitzung_wert(const std::string& benutzer) {
  std::string geheim = geheimschluessel();
  auto z = benutzer_zeile(benutzer);
  if (!z) return std::nullopt;
  return sitzung_kodieren(z->text("name"), sitzung_schluessel(geheim, z->text("pw_hash"), DB_PATH()));
}

namespace {
std::optional<std::string> benutzer_mit_schluessel(const std::string& wert, const std::string& geheim) {
  auto name = behaupteter_name(wert);
  if (!name) return std::nullopt;
  auto z = benutzer_zeile(*name);
  if (!z) return std::nullopt;
  return sitzung_dekodieren(wert, sitzung_schluessel(geheim, z->text("pw_hash"), DB_PATH()));
}

const char* const SCHLUESSEL_LESEN = "SELECT wert FROM einstellung WHERE schluessel = 'secret_key'";
}  // namespace

std::optional<std::string> sitzung_benutzer(const std::string& wert) {
  return benutzer_mit_schluessel(wert, geheimschluessel());
}

std::string geheimschluessel() {
  // Once created, the key is read on the request's connection: a connection
  // of its own would parse the schema once more on every request. Not when
  // the request has switched to another database meanwhile.
  Anfrage* a = aktuelle_anfrage();
  if (a && (!a->hat_db() || a->db().pfad() == DB_PATH()))
    if (auto z = a->db().eine(SCHLUESSEL_LESEN)) return z->text("wert");
  auto con = verbinden();
  if (auto z = con.eine(SCHLUESSEL_LESEN)) return z->text("wert");
  con.ausfuehren("INSERT OR IGNORE INTO einstellung (schluessel, wert) VALUES ('secret_key', ?)",
                 {hex_kodieren(zufall_bytes(32))});
  con.commit();
  // Whoever inserted first wins; everybody uses that key.
  auto z = con.eine(SCHLUESSEL_LESEN);
  if (!z) throw db::Fehler("Sitzungsschlüssel konnte nicht gespeichert werden");
  return z->text("wert");
}

std::string sitzung_kodieren(const std::string& benutzer, const std::string& schluessel) {
  nlohmann::json j = nlohmann::json::object();
  j["benutzer"] = benutzer;
  std::string nutzlast = base64url_kodieren(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return nutzlast + "." + base64url_kodieren(signatur(nutzlast, schluessel));
}

std::optional<std::string> sitzung_dekodieren(const std::string& wert, const std::string& schluessel) {
  auto punkt = wert.find('.');
  if (punkt == std::string::npos) return std::nullopt;
  std::string nutzlast = wert.substr(0, punkt);
  // The signature text is compared as text, so that no other spelling of
  // the same bytes (the unused low bits of the last character) verifies.
  std::string erwartet = base64url_kodieren(signatur(nutzlast, schluessel));
  if (!gleich_konstante_zeit(wert.substr(punkt + 1), erwartet)) return std::nullopt;
  std::string json_text;
  if (!base64url_dekodieren(nutzlast, json_text)) return std::nullopt;
  auto j = nlohmann::json::parse(json_text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("benutzer");
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void sitzung_laden(Anfrage& a) {
  a.sitzung = Sitzung{};
  // While the database is unusable there is no session at all.
  if (datenbank_problem()) return;
  a.sitzung.aktiv = true;
  // The key is asked for on every request, so the first request served on a
  // usable database creates it.
  const std::string geheim = geheimschluessel();
  auto wert = cookie_wert(a.req, SITZUNG_COOKIE);
  if (!wert || wert->empty()) return;
  if (auto name = benutzer_mit_schluessel(*wert, geheim)) {
    a.sitzung.werte["benutzer"] = utf8_bereinigen(*name);
    a.sitzung_geheim = geheim;
  } else {
    a.sitzung.abgelaufen = true;
  }
}

void sitzung_schreiben(Anfrage& a) {
  if (!a.sitzung.aktiv || !a.sitzung.geaendert) return;
  // The key comes from the database active now; if that one is unusable,
  // the session is off and nothing is written.
  if (datenbank_problem()) return;
  auto it = a.sitzung.werte.find("benutzer");
  std::string basis = std::string(SITZUNG_COOKIE) + "=";
  if (it == a.sitzung.werte.end() || it->second.empty()) {
    a.res.set_header("Set-Cookie", basis + "; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0; HttpOnly; Path=/; "
                                           "SameSite=Lax");
    return;
  }
  // Whatever the page left uncommitted is rolled back anyway; closing it
  // first keeps its write lock from blocking the creation of a key.
  if (a.hat_db() && a.db().in_transaktion()) a.db_schliessen();
  auto wert = sitzung_wert(it->second);
  // The user is gone meanwhile: nobody stays signed in.
  if (!wert) {
    a.res.set_header("Set-Cookie", basis + "; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0; HttpOnly; Path=/; "
                                           "SameSite=Lax");
    return;
  }
  a.res.set_header("Set-Cookie", basis + *wert + "; HttpOnly; Path=/; SameSite=Lax");
}

}  // namespace taverdo
