// The web frame: request guard, response stamp, page context, the layout and
// the error pages. Every request passes through anfrage_bearbeiten.
#pragma once
#include <set>
#include <string>

#include "server/anfrage.h"
#include "server/router.h"
#include "server/vorlagen.h"

namespace taverdo {

// The endpoints the guard lets through without sign-in or first-run redirect.
extern const std::set<std::string> OFFENE_ENDPOINTS;

// Handles one request completely: endpoint lookup, guard, page, error pages,
// session cookie, stamp headers, closing the request's connection.
void anfrage_bearbeiten(const Router& router, const httplib::Request& req, httplib::Response& res);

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
// Ends the page with the 403 page ("Zugriff verweigert").
[[noreturn]] void verweigert();

// bremsen: blocks this request's thread for one second.
void bremsen();

// ist_lokal: the request comes from the server itself (127.0.0.1 or ::1).
bool ist_lokal(const Anfrage& a);

// symbol_datei: the path of taverdo.ico, or empty.
std::string symbol_datei();

// The page icon as an SVG data address.
extern const char* const FAVICON;

// Frame routes: /status, /favicon.ico and the static-files route.
void rahmen_routen(Router& r);

}  // namespace taverdo
