// The web frame: guard, stamp, page context, layout, error pages and the
// small routes that belong to no subject.
#include "server/rahmen.h"

#include <chrono>
#include <deque>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/datum.h"
#include "common/fehlertext.h"
#include "common/text.h"
#include "platform/pfad.h"
#include "platform/plattform.h"
#include "platform/texte.h"
#include "server/gzip_teile.h"
#include "server/instanz.h"
#include "server/kompression.h"
#include "server/konsole.h"
#include "server/konstanten.h"
#include "server/pfade.h"
#include "server/ruhe.h"
#include "server/schema.h"
#include "server/schutzfragen.h"
#include "server/server.h"
#include "server/verbindungen.h"

namespace fs = std::filesystem;

namespace taverdo {

const std::set<std::string> OFFENE_ENDPOINTS = {"login",           "status",           "einrichtung", "favicon_ico",
                                                "einrichtung_erst", "einrichtung_dialog", "static"};

const char* const FAVICON =
    "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64'%3E"
    "%3Crect x='1' y='1' width='62' height='62' rx='12' ry='12' fill='%231E5AA8'/%3E"
    "%3Cpath d='M15 8 H39 L49 18 V56 H15 Z' fill='%23fff'/%3E"
    "%3Cpath d='M39 8 V18 H49 Z' fill='%23D7E2F2'/%3E"
    "%3Cpath d='M21 19 H38 M21 26 H43 M21 32 H43' stroke='%239DB8DD' stroke-width='3'/%3E"
    "%3Cpath d='M23 40 L30 47 L42 32' fill='none' stroke='%231E5AA8' stroke-width='5.5' "
    "stroke-linecap='round' stroke-linejoin='round'/%3E%3C/svg%3E";

namespace {

// Actions on the server machine itself (first-run setup, file dialog,
// restart and stop, autostart). A page of another site whose name is made
// to resolve to 127.0.0.1 reaches them from a loopback address with an
// Origin equal to its Host; only the Host header tells it apart.
const std::set<std::string> NUR_AM_SERVER = {"einrichtung_erst", "einrichtung_dialog", "einrichtung_programm",
                                             "einrichtung_autostart"};

bool peer_lokal(const httplib::Request& req) { return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1"; }

bool ziffern(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The host name of a Host header without its port; a bracketed IPv6
// address keeps its brackets. Empty when the port is not all digits.
std::string host_ohne_port(const std::string& host) {
  if (!host.empty() && host.front() == '[') {
    auto zu = host.find(']');
    if (zu == std::string::npos) return {};
    std::string rest = host.substr(zu + 1);
    if (!rest.empty() && (rest.front() != ':' || !ziffern(rest.substr(1)))) return {};
    return host.substr(0, zu + 1);
  }
  auto dp = host.find(':');
  if (dp == std::string::npos || host.find(':', dp + 1) != std::string::npos) return host;
  return ziffern(host.substr(dp + 1)) ? host.substr(0, dp) : std::string();
}

// The Host header names this computer: one of LOKALE_NAMEN or its own
// name, in any letter case, with or without port.
bool host_ist_dieser_rechner(const httplib::Request& req) {
  std::string name = lower_ascii(host_ohne_port(req.get_header_value("Host")));
  if (name.empty()) return false;
  for (const char* lokal : LOKALE_NAMEN)
    if (name == lokal) return true;
  return name == lower_ascii(plattform::rechnername());
}

const char* TEXT_403 = "Diese Seite ist Administratoren vorbehalten.";
const char* TEXT_403_FREMD =
    "Das Formular wurde von einer fremden Seite abgeschickt und deshalb abgelehnt (Schutz vor "
    "Cross-Site-Request-Forgery). Bitte die Seite neu laden und erneut versuchen.";
const char* TEXT_404 = "Diese Seite oder dieser Eintrag existiert nicht (mehr).";
const char* TEXT_405 = "Diese Aktion ist auf diesem Weg nicht möglich.";
const char* TEXT_500 =
    "Es ist ein unerwarteter Fehler aufgetreten. Details stehen im Konsolenfenster der App.";

// The body limit in MiB, as the error page names it.
std::string koerper_grenze_text() { return std::to_string(TAVERDO_KOERPER_MAX / (1024 * 1024)) + " MiB"; }

std::string datenbankfehler_text(const std::string& e) {
  // The cause in German; SQLite's own words stay in the console line.
  return "Die Datenbank konnte nicht gelesen oder geschrieben werden (" + systemtext_fuer_seite(e) +
         "). Datei: " + DB_PATH() +
         ". Mögliche Ursachen: Die Datei ist schreibgeschützt, liegt in einem Ordner ohne Schreibrecht (z. "
         "B. " +
         plattform::ORDNER_OHNE_SCHREIBRECHT +
         "), wird gerade von einem Backup-/Sync-Programm gesperrt oder ist beschädigt. Ein "
         "Backup lässt sich durch Zurückkopieren der verzeichnis.db einspielen.";
}

// A save whose request reached the database after a restore (see
// Anfrage::sitzung_geheim).
const char* TEXT_ERSETZT =
    "Nicht gespeichert: Die Datenbank wurde inzwischen wiederhergestellt, dabei wurden alle Benutzer "
    "abgemeldet. Bitte die Eingaben sichern, neu anmelden und erneut speichern.";

std::string fehlertext(const db::Fehler& e) {
  return e.ersetzt() ? TEXT_ERSETZT : datenbankfehler_text(e.what());
}

// The network location of an Origin or Referer value: what stands between
// "scheme://" and the next "/", "?" or "#".
std::string netzort(const std::string& url) {
  auto p = url.find("://");
  if (p == std::string::npos) return {};
  std::string rest = url.substr(p + 3);
  auto ende = rest.find_first_of("/?#");
  if (ende != std::string::npos) rest = rest.substr(0, ende);
  // user:pass@ is not part of host and port
  auto at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  return rest;
}

bool fremde_seite(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  std::string origin = req.get_header_value("Origin");
  if (!origin.empty()) return netzort(origin) != host;
  if (req.get_header_value("Sec-Fetch-Site") == "cross-site") return true;
  std::string referer = req.get_header_value("Referer");
  if (!referer.empty() && netzort(referer) != host) return true;
  return false;
}

std::string query_roh(const httplib::Request& req) {
  auto q = req.target.find('?');
  return q == std::string::npos ? "" : req.target.substr(q + 1);
}

// The page the refused form came from (the Referer, which the cross-site
// check has already compared with the host; else the form's own address),
// marked with NICHT_GESPEICHERT.
std::string nicht_gespeichert_ziel(const Anfrage& a) {
  std::string ziel = a.req.path;
  const std::string referer = a.req.get_header_value("Referer");
  if (auto p = referer.find("://"); p != std::string::npos) {
    auto pfad = referer.find('/', p + 3);
    ziel = pfad == std::string::npos ? "/" : referer.substr(pfad);
  }
  if (auto raute = ziel.find('#'); raute != std::string::npos) ziel.resize(raute);
  // A form sent from a page that already carries the mark gets it once.
  const std::string marke = std::string(NICHT_GESPEICHERT) + "=1";
  for (size_t p; (p = ziel.find(marke)) != std::string::npos;) {
    size_t von = p, bis = p + marke.size();
    if (bis < ziel.size() && ziel[bis] == '&')
      ++bis;
    else if (von > 0 && (ziel[von - 1] == '&' || ziel[von - 1] == '?'))
      --von;
    ziel.erase(von, bis - von);
  }
  if (!ziel.empty() && ziel.back() == '?') ziel.pop_back();
  return ziel + (ziel.find('?') == std::string::npos ? "?" : "&") + marke;
}

// The answers of the composition (see server/schutzfragen.h); none outside
// a request.
const Schutzfragen& fragen(const Anfrage* a) {
  static const Schutzfragen keine;
  return a && a->fragen ? *a->fragen : keine;
}

bool ersteinrichtung_faellig(const Anfrage& a) {
  auto f = fragen(&a).ersteinrichtung_noetig;
  return f && f();
}

std::optional<Angemeldet> angemeldet(const Anfrage* a) {
  auto f = fragen(a).angemeldet;
  return f ? f() : std::nullopt;
}

// schutz: the request guard. Returns true when the page may run.
bool schutz(Anfrage& a) {
  if (a.req.method == "POST" && fremde_seite(a.req)) fremd_abgelehnt();
  // From another computer the page gives its own message; from this one
  // under a foreign name it is somebody else's page.
  if (NUR_AM_SERVER.count(a.endpunkt) && peer_lokal(a.req) && !host_ist_dieser_rechner(a.req))
    fremd_abgelehnt();
  if (OFFENE_ENDPOINTS.count(a.endpunkt)) return true;
  if (ersteinrichtung_faellig(a)) {
    umleiten(a, "/einrichtung");
    return false;
  }
  if (!angemeldet(&a)) {
    if (a.req.method == "GET" || a.req.method == "HEAD")
      umleiten(a, "/login?weiter=" + prozent_kodieren(a.req.path + "?" + query_roh(a.req), "/"));
    else if (a.sitzung.abgelaufen && a.endpunkt != "logout")
      // A form sent by somebody whose sign-in has ended meanwhile (a restore
      // made a new key, a new password): nothing is saved, and the sign-in
      // leads back to the form with the notice.
      umleiten(a, "/login?weiter=" + prozent_kodieren(nicht_gespeichert_ziel(a), "/"));
    else
      umleiten(a, "/login");
    return false;
  }
  return true;
}

}  // namespace

void kennung(httplib::Response& res) {
  // set_header adds a line; a second stamp must replace the first. The
  // instance id is computed first, so that a failure leaves no half stamp.
  std::string instanz = instanz_kennung();
  res.headers.erase("X-Anwendung");
  res.headers.erase("X-Instanz");
  res.set_header("X-Anwendung", APP_KENNUNG);
  res.set_header("X-Instanz", instanz);
}

namespace {

void fehler_protokollieren(const std::string& zeile) {
  std::cerr << zeile << std::endl;
}

}  // namespace

Daten kopfzeile() {
  Daten d;
  Anfrage* a = aktuelle_anfrage();
  auto row = angemeldet(a);
  if (row) d.set("angemeldet", row->name);
  else d.set("angemeldet", false);
  d.set("admin", row && row->admin);
  d.set("programmname", PROGRAMMNAME);
  d.set("version", APP_VERSION);
  d.set("favicon", FAVICON);
  d.set("copyright", copyright_text());
  // Only the last check's result: no network access while a page renders.
  auto hinweis = fragen(a).update_hinweis;
  d.set("update_hinweis", hinweis ? hinweis(row && row->admin) : Daten(false));
  d.set("nicht_gespeichert", row && a && a->req.method == "GET" && a->query(NICHT_GESPEICHERT) == "1");
  return d;
}

void seite(Anfrage& a, const std::string& name, Daten daten, int status) {
  seite(a, name, std::move(daten), Seitenteile{}, status);
}

namespace {

// The layout and the page rendered, the page's place in the layout left as
// the placeholder marke.
struct Gerendert {
  std::string rahmen, inhalt, marke;
};

Gerendert rendern_mit_rahmen(const std::string& name, Daten& daten) {
  Daten kontext = kopfzeile();
  // The page sees the context too (for admin-only parts of its own).
  for (const char* k :
       {"angemeldet", "admin", "programmname", "version", "favicon", "copyright", "nicht_gespeichert"}) {
    if (!daten.get(k)) daten.set(k, *kontext.get(k));
  }
  Gerendert g;
  g.inhalt = rendern(name, daten);
  if (const Daten* t = daten.get("titel"); t && t->is_string()) kontext.set("titel", t->string_value());
  g.marke = teil_marke("inhalt");
  kontext.set("inhalt", g.marke);
  g.rahmen = rendern("base.html", kontext);
  return g;
}

void html_antwort(Anfrage& a, int status, std::string body) {
  a.res.status = status;
  a.res.body = std::move(body);
  // An answer made over again (the page "Zu viele Daten" in place of the
  // library's 413) has one content type, the page's.
  a.res.headers.erase("Content-Type");
  a.res.set_header("Content-Type", "text/html; charset=utf-8");
}

}  // namespace

void seite(Anfrage& a, const std::string& name, Daten daten, Seitenteile teile, int status) {
  const Gerendert g = rendern_mit_rahmen(name, daten);
  const std::string& rahmen = g.rahmen;
  const std::string& inhalt = g.inhalt;
  const std::string& marke = g.marke;
  // The layout is rendered around a placeholder, and the page with its
  // parts is written into the one answer string: a long page exists once.
  // The largest part becomes the answer: everything else is written around
  // it, into the memory it already holds, so the page is never copied.
  size_t groesste = teile.size();
  for (size_t i = 0; i < teile.size(); ++i)
    if (groesste == teile.size() || teile[i].second.size() > teile[groesste].second.size()) groesste = i;
  std::string gross;
  std::string gross_marke;
  if (groesste < teile.size()) {
    gross = std::move(teile[groesste].second);
    gross_marke = teil_marke(teile[groesste].first);
    teile.erase(teile.begin() + static_cast<std::ptrdiff_t>(groesste));
  }
  size_t groesse = rahmen.size() + inhalt.size();
  for (const auto& t : teile) groesse += t.second.size();
  // The page around the largest part, its placeholder left in place.
  std::string body;
  body.reserve(groesse);
  const size_t p = rahmen.find(marke);
  if (p == std::string::npos) {
    body = rahmen;
  } else {
    body.append(rahmen, 0, p);
    teile_einsetzen(body, inhalt, teile);
    body.append(rahmen, p + marke.size());
  }
  const size_t q = gross_marke.empty() ? std::string::npos : body.find(gross_marke);
  if (q != std::string::npos) {
    gross.reserve(body.size() - gross_marke.size() + gross.size());
    gross.insert(0, body, 0, q);
    gross.append(body, q + gross_marke.size());
    body = std::move(gross);
  }
  html_antwort(a, status, std::move(body));
}

void seite_gepackt(Anfrage& a, const std::string& name, Daten daten, const Seitenteile& teile,
                   const GepackteTeile& gepackt, bool utf8_reparieren, int status) {
  seite_aus_teilen(a, name, std::move(daten), teile, gepackt, true, utf8_reparieren, status);
}

void seite_aus_teilen(Anfrage& a, const std::string& name, Daten daten, const Seitenteile& teile,
                      const GepackteTeile& gepackt, bool packen, bool utf8_reparieren, int status) {
  const Gerendert g = rendern_mit_rahmen(name, daten);
  // Packed: the text between the packed parts is compressed in pieces of
  // its own, a packed part is set in as it is. Unpacked: one answer string
  // of the page's length, the packed parts inflated straight into it.
  std::deque<GzipTeil> texte;
  std::vector<const GzipTeil*> folge;
  std::string body;
  if (packen) {
    texte.emplace_back();
  } else {
    size_t laenge = g.rahmen.size() + g.inhalt.size();
    for (const auto& t : teile) laenge += t.second.size();
    for (const auto& t : gepackt) laenge += t.second->laenge();
    body.reserve(laenge);
  }
  auto text = [&](std::string_view t) {
    if (t.empty()) return;
    const bool kaputt = utf8_reparieren && !utf8_gueltig(t);
    if (!packen) body += kaputt ? std::string_view(utf8_bereinigen(t)) : t;
    else if (kaputt) texte.back().anhaengen(utf8_bereinigen(t));
    else texte.back().anhaengen(t);
  };
  auto gepackter_teil = [&](const GzipTeil& t) {
    if (!packen) return t.text_anhaengen(body);
    texte.back().abschliessen();
    folge.push_back(&texte.back());
    folge.push_back(&t);
    texte.emplace_back();
  };
  // The page with its parts, as teile_einsetzen sets them in.
  auto seite_schreiben = [&](std::string_view s) {
    static const std::string ANFANG = teil_marke("");
    const std::string_view marke_anfang(ANFANG.data(), ANFANG.size() - 3);
    size_t von = 0;
    while (von < s.size()) {
      const size_t p = s.find(marke_anfang, von);
      if (p == std::string_view::npos) break;
      const size_t e = s.find("-->", p + marke_anfang.size());
      if (e == std::string_view::npos) break;
      const std::string_view n = s.substr(p + marke_anfang.size(), e - p - marke_anfang.size());
      const size_t nach = e + 3;
      const std::string* teil = nullptr;
      for (const auto& [tn, tt] : teile)
        if (tn == n) teil = &tt;
      const GzipTeil* packt = nullptr;
      for (const auto& [tn, tt] : gepackt)
        if (tn == n) packt = tt;
      if (teil) {
        text(s.substr(von, p - von));
        text(*teil);
      } else if (packt) {
        text(s.substr(von, p - von));
        gepackter_teil(*packt);
      } else {
        text(s.substr(von, nach - von));
      }
      von = nach;
    }
    text(s.substr(von));
  };
  const size_t p = g.rahmen.find(g.marke);
  if (p == std::string::npos) {
    text(g.rahmen);
  } else {
    text(std::string_view(g.rahmen).substr(0, p));
    seite_schreiben(g.inhalt);
    text(std::string_view(g.rahmen).substr(p + g.marke.size()));
  }
  if (!packen) return html_antwort(a, status, std::move(body));
  texte.back().abschliessen();
  folge.push_back(&texte.back());
  std::uint64_t groesse = 0;
  for (const GzipTeil* t : folge) groesse += t->laenge();
  html_antwort(a, status, gzip_aus_teilen(folge));
  a.res.set_header("Content-Encoding", "gzip");
  a.res.set_header(GEPACKT_KOPF, std::to_string(groesse));
}

void fehlerseite(Anfrage& a, const std::string& titel, const std::string& text, int status) {
  Daten d;
  d.set("titel", titel);
  d.set("text", text);
  std::string html;
  try {
    seite(a, "fehler.html", d, status);
  } catch (...) {
    // The layout itself failed (for example the database behind the page
    // context): answer with the bare error text.
    a.res.status = status;
    a.res.set_content(titel + "\n\n" + text, "text/plain; charset=utf-8");
  }
}

std::string speicherfehler(Anfrage& a, const db::Fehler& e) {
  if (a.hat_db()) {
    try {
      a.db().rollback();
    } catch (const db::Fehler&) {
      a.db_schliessen();
    }
  }
  fehler_protokollieren(std::string("Datenbankfehler: ") + e.what());
  return fehlertext(e);
}

void umleiten(Anfrage& a, const std::string& ziel) {
  a.res.status = 302;
  a.res.set_header("Location", ziel);
  a.res.body.clear();
}

void nicht_gefunden() { throw HttpFehler{404}; }
void verweigert() { throw HttpFehler{403}; }
void fremd_abgelehnt() { throw HttpFehler{403, true}; }

void bremsen() {
  // Served on a connection, the answer is parked for the second and the
  // thread goes on; elsewhere the thread waits.
  if (!antwort_zurueckhalten(std::chrono::seconds(1))) std::this_thread::sleep_for(std::chrono::seconds(1));
}

Adresstor::Adresstor(const Anfrage&) : v_(aktuelle_verbindung()), buch_(aktuelles_buch()) {
  offen_ = !v_ || buch_->tor_betreten(*v_);
}

Adresstor::~Adresstor() {
  if (offen_ && v_) buch_->tor_verlassen(*v_);
}

bool ist_lokal(const Anfrage& a) { return peer_lokal(a.req) && host_ist_dieser_rechner(a.req); }

bool am_server(const Anfrage& a) { return peer_lokal(a.req); }

std::string symbol_datei() {
  // The program file unpacks nothing, and a development build runs from its
  // build folder: both leave the program folder as the one place to look.
  std::error_code ec;
  const fs::path p = plattform::pfad(BASE_DIR()) / "taverdo.ico";
  if (fs::is_regular_file(p, ec)) return plattform::pfadtext(p);
  return {};
}

namespace {

// Forms of the open pages (sign-in, first-run setup, file dialog) are a few
// fields; nobody signed in may send more.
constexpr std::size_t OFFENE_KOERPER_MAX = 64 * 1024;

// The frame for one request: guard, and unless only the guard is asked
// for, the page, the session cookie and the stamp. True when the guard lets
// the request through (with nur_schutz nothing is answered then).
bool bearbeiten(const Router& router, const httplib::Request& req, httplib::Response& res, bool nur_schutz) {
  // The daily backup waits for a moment without requests.
  AnfrageLaeuft laeuft;
  Anfrage a(req, res);
  a.fragen = &router.fragen;
  AnfrageBindung bindung(a);
  auto treffer = router.finden(req.method, req.path);
  a.endpunkt = treffer.endpunkt;
  a.pfad_params = treffer.params;
  bool durch = false;
  try {
    try {
      // These two touch no data: they answer even while the database is locked.
      if (a.endpunkt != "status" && a.endpunkt != "favicon_ico" && a.fragen->sitzung_laden)
        a.fragen->sitzung_laden(a);
      durch = schutz(a);
      if (durch && nur_schutz) {
        a.db_schliessen();
        return true;
      }
      if (durch) {
        if (!treffer.handler) throw HttpFehler{treffer.andere_methode ? 405 : 404};
        (*treffer.handler)(a);
      }
      if (a.fragen->sitzung_schreiben) a.fragen->sitzung_schreiben(a);
    } catch (const HttpFehler& f) {
      a.db_schliessen();
      if (f.status == 403)
        fehlerseite(a, "Zugriff verweigert", f.fremde_seite ? TEXT_403_FREMD : TEXT_403, 403);
      else if (f.status == 405) fehlerseite(a, "Nicht erlaubt", TEXT_405, 405);
      else fehlerseite(a, "Nicht gefunden", TEXT_404, 404);
    } catch (const db::Fehler& e) {
      a.db_schliessen();
      // The page itself then asks nothing more of the locked file.
      if (e.gesperrt()) a.db_gesperrt = true;
      fehler_protokollieren(std::string("Datenbankfehler: ") + e.what());
      fehlerseite(a, "Datenbankfehler", fehlertext(e), 500);
    } catch (const std::exception& e) {
      a.db_schliessen();
      fehler_protokollieren(std::string("Unerwarteter Fehler bei ") + req.method + " " + req.path + ": " +
                            typeid(e).name() + ": " + e.what());
      fehlerseite(a, "Interner Fehler", TEXT_500, 500);
    } catch (...) {
      a.db_schliessen();
      fehler_protokollieren("Unerwarteter Fehler bei " + req.method + " " + req.path);
      fehlerseite(a, "Interner Fehler", TEXT_500, 500);
    }
  } catch (...) {
    // Even the error page failed: never let it leave the thread.
    res.status = 500;
    res.set_content(TEXT_500, "text/plain; charset=utf-8");
  }
  a.db_schliessen();
  anfrage_kennung(res);
  // A request whose page ran (or failed) counts as let through.
  return nur_schutz ? false : durch;
}

}  // namespace

void anfrage_kennung(httplib::Response& res) {
  try {
    kennung(res);
  } catch (...) {
    res.headers.erase("X-Anwendung");
    res.set_header("X-Anwendung", APP_KENNUNG);
  }
}

void anfrage_bearbeiten(const Router& router, const httplib::Request& req, httplib::Response& res) {
  bearbeiten(router, req, res, false);
}

std::optional<std::size_t> koerper_grenze(const Router& router, const httplib::Request& req, httplib::Response& res) {
  if (!bearbeiten(router, req, res, true)) return std::nullopt;
  auto treffer = router.finden(req.method, req.path);
  if (OFFENE_ENDPOINTS.count(treffer.endpunkt)) return OFFENE_KOERPER_MAX;
  return KOERPER_MAX;
}

void zu_gross(const httplib::Request& req, httplib::Response& res) {
  try {
    Anfrage a(req, res);
    AnfrageBindung bindung(a);
    // No session is read: the page shows no user, and asks nothing of the
    // database.
    fehlerseite(a, "Zu viele Daten",
                "Die gesendeten Daten sind größer als die erlaubten " + koerper_grenze_text() +
                    " und wurden nicht angenommen; es wurde nichts gespeichert. Bitte mit der Zurück-Taste "
                    "des Browsers zum Formular zurückkehren, die Eingaben kürzen oder auf mehrere Einträge "
                    "verteilen und erneut speichern.",
                413);
  } catch (...) {
    res.status = 413;
    res.set_content("Zu viele Daten", "text/plain; charset=utf-8");
  }
}

void rahmen_routen(Router& r) {
  r.get("/status", "status", [](Anfrage& a) {
    a.res.set_header("Cache-Control", "no-store");
    a.res.set_content(std::string("{\"version\": \"") + APP_VERSION + "\"}", "application/json");
  });
  r.get("/favicon.ico", "favicon_ico", [](Anfrage& a) {
    std::string pfad = symbol_datei();
    if (pfad.empty()) nicht_gefunden();
    std::ifstream in(plattform::pfad(pfad), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    a.res.set_header("Cache-Control", "max-age=86400");
    a.res.set_content(ss.str(), "image/x-icon");
  });
  r.get("/static/{datei:path}", "static", [](Anfrage&) { nicht_gefunden(); });
}

}  // namespace taverdo
