// The web frame: request guard, response stamp, page context, the layout and
// the error pages. Every request passes through anfrage_bearbeiten.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/anfrage.h"
#include "server/router.h"
#include "server/vorlagen.h"

namespace taverdo {

// The query parameter ("...=1") of a page reached again after a form was
// refused because its sender's sign-in had ended: the page says that the
// last save was not stored.
inline constexpr const char* NICHT_GESPEICHERT = "nicht_gespeichert";

// The endpoints the guard lets through without sign-in or first-run redirect.
extern const std::set<std::string> OFFENE_ENDPOINTS;

// Handles one request completely: endpoint lookup, guard, page, error pages,
// session cookie, stamp headers, closing the request's connection.
void anfrage_bearbeiten(const Router& router, const httplib::Request& req, httplib::Response& res);

// The guard on a request's header alone, before its body is read: the
// largest body the page may receive, or nothing when the guard refuses the
// request (its answer, stamped, is in res). Open pages get small forms only.
std::optional<std::size_t> koerper_grenze(const Router& router, const httplib::Request& req, httplib::Response& res);
// Stamps an answer that the frame did not make (X-Anwendung, X-Instanz).
void anfrage_kennung(httplib::Response& res);
// zu_gross: the answer to a request whose body exceeds the program's limit
// (TAVERDO_KOERPER_MAX), which the HTTP library refuses before any handler
// runs: the frame's error page with status 413. Nothing was read or saved.
void zu_gross(const httplib::Request& req, httplib::Response& res);

// kopfzeile: the values every page receives (signed-in user, admin flag,
// program name, version, icon, copyright, update notice).
Daten kopfzeile();

// Renders the page template with its data, places it into base.html and
// answers with the status. The page's window title is daten["titel"].
void seite(Anfrage& a, const std::string& vorlage, Daten daten, int status = 200);
// The same for a page with parts written directly: each {{{slot}}} the data
// sets to teil_marke(slot) is filled with its part from teile.
void seite(Anfrage& a, const std::string& vorlage, Daten daten, Seitenteile teile, int status = 200);

// Long parts of a page already compressed, by slot name (see gzip_teile.h).
class GzipTeil;
using GepackteTeile = std::vector<std::pair<std::string, const GzipTeil*>>;
// The same page as one gzip answer, for a request that accepts gzip: the
// packed parts are set in as they are, everything else is compressed here.
// With utf8_reparieren, bytes that are not UTF-8 in the text around them
// become U+FFFD (the packed parts have to be written so already). The
// answer carries Content-Encoding: gzip and GEPACKT_KOPF with the length of
// the page's text, which antwort_komprimieren takes off again.
void seite_gepackt(Anfrage& a, const std::string& vorlage, Daten daten, const Seitenteile& teile,
                   const GepackteTeile& gepackt, bool utf8_reparieren = false, int status = 200);
// With packen false the same page uncompressed, the packed parts inflated
// into the answer (which exists once, at its final length).
void seite_aus_teilen(Anfrage& a, const std::string& vorlage, Daten daten, const Seitenteile& teile,
                      const GepackteTeile& gepackt, bool packen, bool utf8_reparieren = false, int status = 200);

// fehlerseite: fehler.html with title and text, answered with the status.
void fehlerseite(Anfrage& a, const std::string& titel, const std::string& text, int status);

// speicherfehler: a save failed on a database error (locked past the wait,
// disk full, read-only file). Rolls back what the request wrote, writes the
// console line and returns the database-error text, which the page shows
// above its form again, with everything the user typed.
std::string speicherfehler(Anfrage& a, const db::Fehler& e);

// The status of a form shown again after speicherfehler.
inline constexpr int SPEICHERFEHLER_STATUS = 500;

// 302 to the target.
void umleiten(Anfrage& a, const std::string& ziel);

// Ends the page with the 404 page ("Nicht gefunden").
[[noreturn]] void nicht_gefunden();
// Ends the page with the 403 page ("Zugriff verweigert") for a user who
// lacks the right.
[[noreturn]] void verweigert();
// Ends the page with the 403 page of a refused request from a foreign page.
[[noreturn]] void fremd_abgelehnt();

struct Verbindung;
class Verbindungsbuch;

// bremsen: the answer of this request goes out one second later. On a
// connection of the server no thread waits for it: the answer is parked and
// the connection ends after it.
void bremsen();

// Held around a password check and its brake: the checks of one remote
// address run one after the other, so that parallel guesses from there get
// one answer per brake; other addresses wait for none of it. A request that
// finds the gate taken is parked without a thread (wartet(): the page
// returns at once, its answer is not sent) and runs again in its turn.
class Adresstor {
 public:
  explicit Adresstor(const Anfrage& a);
  ~Adresstor();
  Adresstor(const Adresstor&) = delete;
  Adresstor& operator=(const Adresstor&) = delete;
  bool wartet() const { return !offen_; }

 private:
  Verbindung* v_;
  Verbindungsbuch* buch_;
  bool offen_ = true;
};

// ist_lokal: the request comes from the server itself (127.0.0.1 or ::1)
// and its Host header names this computer (a local name or its own name).
// The actions on the server machine use this test.
bool ist_lokal(const Anfrage& a);
// The peer address alone is the server itself, whatever name the browser
// used (where the answer only says how to reach the program again).
bool am_server(const Anfrage& a);

// symbol_datei: the path of taverdo.ico, or empty.
std::string symbol_datei();

// The page icon as an SVG data address.
extern const char* const FAVICON;

// kennung: stamps the response with X-Anwendung and X-Instanz, each exactly
// once, whatever the response carried before (the frame and the library's
// error handler both stamp answers of status 400 and above).
void kennung(httplib::Response& res);

// Frame routes: /status, /favicon.ico and the static-files route.
void rahmen_routen(Router& r);

}  // namespace taverdo
