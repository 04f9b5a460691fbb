// The register file in the states a crash or another program leaves it in:
// a hot rollback journal after a writer was killed in its transaction, a
// lock held by a backup or sync tool past the lock wait, and a TOM document
// that cannot be read. The real program file serves the first two.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/datum.h"
#include "common/text.h"
#include "hilfe/testserver.h"
#include "platform/zeit.h"
#include "server/schema.h"
#include "test_zweiter_prozess.h"
#include "users/passwort.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

const std::string ADMIN = "admin";
const std::string PASSWORT = "geheim-1234";

// A program folder with a copy of the program file (development marker, so
// it runs as a development build) and its register.
class Ordner {
 public:
  Ordner() {
    ordner_ = fs::canonical(tmp_.pfad()).string();
    fs::copy_file(plattform::pfad(TAVERDO_BINARY), plattform::pfad(programm()));
    datei_schreiben(*this / "taverdo.entwicklung", "");
  }
  std::string programm() const { return *this / "taverdo"; }
  std::string db() const { return *this / "verzeichnis.db"; }
  std::string operator/(const std::string& name) const { return ordner_ + "/" + name; }

 private:
  TempOrdner tmp_;
  std::string ordner_;
};

// A register with an administrator, a company and enough activities that a
// transaction over all of them spills pages into the file before its commit.
void register_anlegen(const std::string& pfad) {
  init_db(pfad);
  auto con = db::Verbindung::oeffnen(pfad, true);
  con.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES (?, ?, 1, ?)",
                 {ADMIN, passwort_hash(PASSWORT, "", 1000), now_iso()});
  con.ausfuehren("INSERT INTO mandant (name, created) VALUES ('Muster GmbH', ?)", {now_iso()});
  for (int i = 0; i < 300; ++i)
    con.ausfuehren("INSERT INTO verarbeitung (mandant_id, nr, bezeichnung, zweck, updated) VALUES (1, ?, ?, ?, ?)",
                   {"V-" + std::to_string(i), "Tätigkeit " + std::to_string(i), std::string(600, 'z'), now_iso()});
  con.commit();
}

// The texts of a column over all rows, in id order.
std::string spalte(const std::string& pfad, const std::string& sql) {
  auto con = db::Verbindung::oeffnen_lesend(pfad);
  std::string r;
  for (const auto& z : con.abfragen(sql)) r += z.text(0) + "\n";
  return r;
}

// A writer that is killed in the middle of its transaction: its changed
// pages are already in the file, the journal that undoes them beside it.
void schreiber_abbrechen(const std::string& pfad, const std::string& update) {
  ZweiterProzess schreiber([pfad, update](const std::string&) {
    // A cache of a few pages: the change is spilled into the file long
    // before the commit, as with any transaction larger than the cache.
    return sql_im_kind(pfad, "PRAGMA cache_size = 5; BEGIN; " + update);
  });
  ASSERT_TRUE(schreiber.ausfuehren());
  schreiber.toeten();
}

std::map<std::string, std::string> umgebung(int port, const std::string& db) {
  return {{"VVZ_PORT", std::to_string(port)}, {"VVZ_HOST", "127.0.0.1"}, {"VVZ_DB", db}};
}

Browser anmelden(int port) {
  Browser b(port);
  auto r = b.post("/login", {{"name", ADMIN}, {"passwort", PASSWORT}, {"weiter", "/"}});
  if (!r || r->status != 302) throw std::runtime_error("Anmeldung fehlgeschlagen");
  return b;
}

}  // namespace

// A crash during a commit leaves a hot journal; the program's own register
// must open, be rolled back by SQLite to its last commit, and work.
TEST(DatenbankZustand, HeissesJournalWirdZurueckgerolltUndDasRegisterArbeitet) {
  if (!ZweiterProzess::KANN_ABBRECHEN)
    GTEST_SKIP() << "ein Schreiber mitten in der Transaktion abbrechen braucht einen geforkten Prozess";
  Ordner o;
  register_anlegen(o.db());
  const std::string vorher = spalte(o.db(), "SELECT zweck FROM verarbeitung ORDER BY id");
  const std::string bytes_vorher = datei_lesen(o.db());
  schreiber_abbrechen(o.db(), "UPDATE verarbeitung SET zweck = 'halb geschrieben';");
  // Preconditions: a real interrupted transaction.
  ASSERT_TRUE(fs::exists(o.db() + "-journal"));
  ASSERT_GT(fs::file_size(o.db() + "-journal"), 0u);
  ASSERT_NE(datei_lesen(o.db()), bytes_vorher) << "nichts vor dem Commit in die Datei geschrieben";

  int port = freier_port();
  LaufendesProgramm p({}, umgebung(port, o.db()), o.programm());
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
  EXPECT_FALSE(enthaelt(p.ausgabe(), "Noch nicht eingerichtet")) << p.ausgabe();
  Browser gast(port);
  auto login = gast.get("/");
  ASSERT_TRUE(login);
  EXPECT_TRUE(beginnt_mit(login->get_header_value("Location"), "/login?")) << "Ersteinrichtung statt Anmeldung";

  auto b = anmelden(port);
  auto seite = b.get("/mandant/1");
  ASSERT_TRUE(seite);
  EXPECT_EQ(seite->status, 200);
  EXPECT_TRUE(enthaelt(seite->body, "Tätigkeit 299"));
  auto neu = b.post("/mandant/1/neu", {{"bezeichnung", "Nach dem Absturz"}});
  ASSERT_TRUE(neu);
  EXPECT_EQ(neu->status, 302) << neu->body;
  p.stop();

  EXPECT_EQ(spalte(o.db(), "SELECT zweck FROM verarbeitung WHERE bezeichnung <> 'Nach dem Absturz' ORDER BY id"),
            vorher);
  EXPECT_EQ(spalte(o.db(), "SELECT count(*) FROM verarbeitung"), "301\n");
  EXPECT_FALSE(fs::exists(o.db() + "-journal") && fs::file_size(o.db() + "-journal") > 0);
}

// The check of a candidate file changes nothing that SQLite's own recovery
// would not: a file that is no SQLite database stays byte for byte as it was,
// even with a journal beside it; a foreign database with a hot journal is
// rolled back by SQLite and refused, its tables untouched otherwise.
TEST(DatenbankZustand, PruefungAendertNurWasSQLitesWiederherstellungAendert) {
  if (!ZweiterProzess::KANN_ABBRECHEN)
    GTEST_SKIP() << "ein Schreiber mitten in der Transaktion abbrechen braucht einen geforkten Prozess";
  TempOrdner t;
  // A real hot journal, taken from an interrupted writer of another file.
  const std::string quelle = t / "quelle.db";
  {
    auto con = db::Verbindung::oeffnen(quelle, false);
    con.skript("CREATE TABLE kunden (name TEXT)");
    for (int i = 0; i < 300; ++i) con.ausfuehren("INSERT INTO kunden VALUES (?)", {std::string(600, 'k')});
    con.commit();
  }
  const std::string fremd_vorher = spalte(quelle, "SELECT name FROM kunden");
  schreiber_abbrechen(quelle, "UPDATE kunden SET name = 'halb';");
  ASSERT_TRUE(fs::exists(quelle + "-journal"));
  const std::string journal = datei_lesen(quelle + "-journal");

  const std::string text = t / "notizen.db";
  datei_schreiben(text, "Das ist eine Textdatei, keine Datenbank.\n");
  datei_schreiben(text + "-journal", journal);
  auto meldung = datenbank_pruefen(text, false);
  ASSERT_TRUE(meldung);
  EXPECT_TRUE(enthaelt(*meldung, "ist keine gültige Datenbank-Datei (")) << *meldung;
  EXPECT_EQ(datei_lesen(text), "Das ist eine Textdatei, keine Datenbank.\n");
  EXPECT_EQ(datei_lesen(text + "-journal"), journal);

  auto fremd = datenbank_pruefen(quelle, false);
  ASSERT_TRUE(fremd);
  EXPECT_TRUE(enthaelt(*fremd, "ist eine Datenbank eines anderen Programms")) << *fremd;
  EXPECT_EQ(spalte(quelle, "SELECT name FROM kunden"), fremd_vorher);
  EXPECT_EQ(spalte(quelle, "SELECT name FROM sqlite_master"), "kunden\n");
}

// The check runs on every request, also while another thread of the same
// process is in the middle of a write transaction on the file (its journal
// beside it). It must leave that transaction's lock in place: otherwise a
// backup or sync tool could take the file and roll back a journal that is
// still being written.
TEST(DatenbankZustand, PruefungLaesstDieSperreEinesSchreibersStehen) {
  TempOrdner t;
  const std::string db = t / "verzeichnis.db";
  register_anlegen(db);
  ZweiterProzess anderes_programm([db](const std::string&) { return sql_im_kind(db, "BEGIN IMMEDIATE;"); });
  auto schreiber = db::Verbindung::oeffnen(db, true);
  schreiber.skript("BEGIN IMMEDIATE");
  schreiber.ausfuehren("UPDATE verarbeitung SET zweck = 'in Arbeit'");
  ASSERT_GT(fs::file_size(db + "-journal"), 0u);
  EXPECT_EQ(datenbank_pruefen(db, false), std::nullopt);
  EXPECT_FALSE(anderes_programm.ausfuehren()) << "die Prüfung hat die Sperre des Schreibers aufgehoben";
  schreiber.commit();
}

// A backup or sync tool holding the file locked past the lock wait: signed-in
// users get the database-error page and the console its line, never the
// first-run setup; the open /status answers meanwhile; once the lock is gone
// everything works again.
TEST(DatenbankZustand, GesperrteDatenbankGibtFehlerseiteNieErsteinrichtung) {
  Ordner o;
  register_anlegen(o.db());
  const std::string db = o.db();
  ZweiterProzess sicherung([db](const std::string&) { return sql_im_kind(db, "BEGIN EXCLUSIVE;"); });
  int port = freier_port();
  LaufendesProgramm p({}, umgebung(port, o.db()), o.programm());
  ASSERT_TRUE(p.warten_auf_port(port)) << p.ausgabe();
  auto b = anmelden(port);
  ASSERT_TRUE(sicherung.ausfuehren());

  httplib::Client c("127.0.0.1", port);
  auto status = c.Get("/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);

  auto r = b.get("/mandant/1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500) << r->get_header_value("Location");
  EXPECT_TRUE(enthaelt(r->body, "<title>Datenbankfehler</title>")) << r->body;
  EXPECT_TRUE(enthaelt(r->body,
                       "Die Datenbank konnte nicht gelesen oder geschrieben werden (die Datei ist gerade "
                       "von einem anderen Programm gesperrt)"));
  EXPECT_FALSE(enthaelt(r->body, "database is locked"));
  EXPECT_TRUE(enthaelt(p.ausgabe(), "Datenbankfehler: database is locked")) << p.ausgabe();

  sicherung.toeten();
  auto danach = b.get("/mandant/1");
  ASSERT_TRUE(danach);
  EXPECT_EQ(danach->status, 200);
  EXPECT_TRUE(enthaelt(danach->body, "Muster GmbH"));
}

// A stored TOM document that is not a JSON object is read as an empty one:
// every page keeps working, the TOM page says so, and the next save
// replaces it.
TEST(DatenbankZustand, UnlesbaresTomDokumentIstLeerMitHinweis) {
  const std::string HINWEIS = "Die gespeicherten Maßnahmen konnten nicht gelesen werden";
  for (const std::string dokument : {"kein JSON {", "[\"Virenschutz\"]", "\"Text\"", "42", "null", ""}) {
    SCOPED_TRACE(dokument);
    TestServer s;
    auto b = s.angemeldet();
    {
      auto con = s.db();
      con.ausfuehren("INSERT INTO mandant (name, created) VALUES ('Muster GmbH', ?)", {now_iso()});
      con.ausfuehren(
          "INSERT INTO verarbeitung (mandant_id, nr, bezeichnung, toms, updated) VALUES (1, 'V-001', 'Lohn', "
          "'siehe allgemeine TOMs', ?)",
          {now_iso()});
      con.ausfuehren("INSERT INTO tom (mandant_id, daten, updated) VALUES (1, ?, ?)", {dokument, now_iso()});
      con.commit();
    }
    for (const char* pfad : {"/mandant/1", "/v/1/bearbeiten", "/mandant/1/druck", "/mandant/1/export.xlsx",
                             "/mandant/1/export.csv", "/mandant/1/neu", "/audits", "/av-vertraege"}) {
      auto r = b.get(pfad);
      ASSERT_TRUE(r) << pfad;
      EXPECT_EQ(r->status, 200) << pfad << "\n" << r->body;
    }
    auto seite = b.get("/toms");
    ASSERT_TRUE(seite);
    EXPECT_EQ(seite->status, 200);
    EXPECT_TRUE(enthaelt(seite->body, HINWEIS)) << seite->body;
    EXPECT_FALSE(enthaelt(seite->body, " checked>"));

    auto gespeichert = b.post("/toms", {{"massnahme", "Firewall und aktueller Virenschutz"}});
    ASSERT_TRUE(gespeichert);
    EXPECT_EQ(gespeichert->status, 200);
    EXPECT_FALSE(enthaelt(gespeichert->body, HINWEIS));
    auto con = s.db();
    auto z = con.eine("SELECT daten FROM tom WHERE mandant_id = 1");
    ASSERT_TRUE(z);
    EXPECT_TRUE(beginnt_mit(z->text("daten"), "{\"auswahl\": [")) << z->text("daten");
  }
}
