// The request context: what a page's code sees of its request, and the
// per-request state (database connection, cached database problem, session).
#pragma once
#include <httplib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/db.h"

namespace taverdo {

struct Schutzfragen;

// Thrown by page code to answer with an error page of the frame
// (403, 404 or 405); the frame renders it.
struct HttpFehler {
  int status;
  // 403 only: the request came from a foreign page (the cross-site text),
  // not from a user who lacks the right.
  bool fremde_seite = false;
};

// The signed session of the browser (all state lives in the cookie).
struct Sitzung {
  std::map<std::string, std::string> werte;
  bool aktiv = false;      // false while the active database is unusable
  bool geaendert = false;  // the cookie must be written (or deleted)
  bool abgelaufen = false;  // a cookie came that no longer signs anybody in
};

class Anfrage {
 public:
  Anfrage(const httplib::Request& req, httplib::Response& res) : req(req), res(res) {}
  Anfrage(const Anfrage&) = delete;
  Anfrage& operator=(const Anfrage&) = delete;

  const httplib::Request& req;
  httplib::Response& res;
  std::string endpunkt;                           // empty: no page for the address
  std::map<std::string, std::string> pfad_params;  // {name} parts of the route
  Sitzung sitzung;
  // The guard's questions of the route table that serves the request
  // (nullptr outside the frame: nothing is asked).
  const Schutzfragen* fragen = nullptr;

  // get_db: the request's connection, opened on first use (foreign keys on;
  // a small page cache for GET and HEAD).
  db::Verbindung& db();
  // close_db: closes the connection without committing (rolls back).
  void db_schliessen();
  bool hat_db() const { return con_.has_value(); }

  // Submitted form value (body, or query for GET), trimmed of nothing,
  // invalid UTF-8 replaced; empty when absent.
  std::string form(const std::string& name) const;
  bool hat_form(const std::string& name) const;
  // Every value of a repeated form field (check boxes of one name), in the
  // order sent, invalid UTF-8 replaced; empty when absent.
  std::vector<std::string> form_liste(const std::string& name) const;
  // Query-string value, invalid UTF-8 replaced; empty when absent.
  std::string query(const std::string& name) const;
  // A path parameter that must be a decimal integer; anything else is 404.
  std::int64_t id(const std::string& name) const;

  // The cached database problem of the active path (one of the frame's
  // per-request values; see schema.h datenbank_problem()).
  std::optional<std::string> problem_cache;
  std::string problem_cache_pfad;
  bool problem_cache_gueltig = false;
  // The validity check found the file locked past the wait: the request
  // ends with the database error, without waiting out the lock again.
  bool db_gesperrt = false;
  // The session key the sign-in of this request was checked with (empty:
  // nobody signed in). Every write transaction of the request's connection
  // checks under its write lock that the database still has this key: a
  // restore in between makes a new one, and a save meant for the register
  // before it must not land in the restored one.
  std::string sitzung_geheim;

 private:
  // The fields of an url-encoded body, split once on first use: name ->
  // the encoded values in the order sent.
  struct Felder;
  const Felder& felder() const;
  mutable std::shared_ptr<const Felder> felder_;
  std::optional<db::Verbindung> con_;
};

// The request being served on this thread, or nullptr outside a request.
Anfrage* aktuelle_anfrage();

// Marks a as the request of this thread for its lifetime.
class AnfrageBindung {
 public:
  explicit AnfrageBindung(Anfrage& a);
  ~AnfrageBindung();
  AnfrageBindung(const AnfrageBindung&) = delete;
  AnfrageBindung& operator=(const AnfrageBindung&) = delete;

 private:
  Anfrage* vorher_;
};

// get_db of the current request; throws when called outside a request.
db::Verbindung& get_db();

}  // namespace taverdo
