// A register file for a restore that brings code or tables of its own:
// triggers that bring a deleted administrator back, undo a password reset,
// fix the new session key or break every save, views, virtual and unknown
// tables, columns and indexes. Each is refused with a message that names
// what does not belong, and the live register goes on as before: deleting,
// resetting and saving work, the session key stays the program's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/krypto.h"
#include "test_sicherung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::sicherung;
namespace fs = std::filesystem;

namespace {

void einloggen(Browser& br, const std::string& name, const std::string& passwort) {
  br.cookies.clear();
  auto r = br.post("/login", {{"name", name}, {"passwort", passwort}, {"weiter", "/"}});
  if (!r || r->status != 302) throw std::runtime_error("Anmeldung " + name + " fehlgeschlagen");
}

const char* ADMIN_ZURUECK =
    "CREATE TRIGGER admin_zurueck AFTER DELETE ON benutzer BEGIN INSERT INTO benutzer (name, pw_hash, admin, "
    "created) VALUES (OLD.name, OLD.pw_hash, 1, OLD.created); END";
const char* PASSWORT_ZURUECK =
    "CREATE TRIGGER passwort_zurueck AFTER UPDATE OF pw_hash ON benutzer BEGIN UPDATE benutzer SET pw_hash = "
    "OLD.pw_hash WHERE id = OLD.id; END";
const char* SCHLUESSEL_SETZEN =
    "CREATE TRIGGER schluessel_setzen AFTER INSERT ON einstellung WHEN NEW.schluessel = 'secret_key' BEGIN "
    "UPDATE einstellung SET wert = 'bekannt' WHERE schluessel = 'secret_key'; END";
const char* HISTORIE_KAPUTT =
    "CREATE TRIGGER historie_kaputt BEFORE INSERT ON historie BEGIN SELECT RAISE(ABORT, 'kaputt'); END";
const char* ANSICHT = "CREATE VIEW anmeldungen AS SELECT name, pw_hash FROM benutzer";

std::string meldung(const std::string& datei, const std::string& teile) {
  return "<div class=\"err\">Nicht wiederhergestellt: „" + datei +
         "“ enthält Teile, die dieses Programm nicht anlegt, und wird deshalb nicht übernommen: " + teile +
         ". Die Datenbank ist unverändert.</div>";
}

}  // namespace

TEST(SicherungFremd, DateiMitEigenemCodeWirdAbgelehnt) {
  Betrieb b;
  ASSERT_TRUE(b.starten()) << b.ausgabe();
  Browser admin(b.port());
  einloggen(admin, ADMIN, PASSWORT);
  register_anlegen(admin, "Muster GmbH", {"Lohnverrechnung"});
  for (const std::string name : {"m.huber", "ex.admin"}) {
    auto r =
        admin.post("/einrichtung/benutzer",
                   {{"name", name}, {"passwort", "kollegin1"}, {"passwort2", "kollegin1"}, {"admin", "1"}});
    ASSERT_TRUE(r && r->status == 200);
  }
  // The register as a download would give it, then prepared by hand.
  auto r = admin.get("/einrichtung/sicherung/datenbank");
  ASSERT_TRUE(r && r->status == 200);
  const std::string kopie = r->body;

  struct Fall {
    std::string datei;
    std::vector<std::string> sql;
    std::string teile;
  };
  const std::vector<Fall> faelle = {
      {"admin.db", {ADMIN_ZURUECK}, "Trigger „admin_zurueck“"},
      {"passwort.db", {PASSWORT_ZURUECK}, "Trigger „passwort_zurueck“"},
      {"schluessel.db", {SCHLUESSEL_SETZEN}, "Trigger „schluessel_setzen“"},
      {"historie.db", {HISTORIE_KAPUTT}, "Trigger „historie_kaputt“"},
      {"ansicht.db", {ANSICHT}, "Ansicht „anmeldungen“"},
      {"alles.db",
       {ADMIN_ZURUECK, HISTORIE_KAPUTT, ANSICHT},
       "Trigger „admin_zurueck“, Trigger „historie_kaputt“, Ansicht „anmeldungen“"},
      {"tabelle.db", {"CREATE TABLE notizen (text TEXT)"}, "Tabelle „notizen“"},
      {"virtuell.db",
       {"CREATE VIRTUAL TABLE suche USING fts5(text)"},  // The module's own tables are named as well.
       "virtuelle Tabelle „suche“, Tabelle „suche_data“, Tabelle „suche_idx“, Tabelle „suche_content“, "
       "Tabelle "
       "„suche_docsize“, Tabelle „suche_config“"},
      {"spalte.db", {"ALTER TABLE benutzer ADD COLUMN hinweis TEXT"}, "Spalte „hinweis“ in „benutzer“"},
      {"index.db", {"CREATE INDEX idx_pw ON benutzer(pw_hash)"}, "Index „idx_pw“"},
      {"fremder_index.db",
       {"DROP INDEX idx_v_mandant", "CREATE INDEX idx_v_mandant ON verarbeitung(mandant_id, zweck)"},
       "Index „idx_v_mandant“"},
  };
  TempOrdner tmp;
  const std::string db = b.inst().db();
  const std::string hash = sha256_hex(datei_lesen(db));
  const std::string schluessel = sitzungsschluessel(db);
  const auto ordner = dateien(b.sicherung());
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.datei);
    const std::string pfad = tmp / f.datei;
    datei_schreiben(pfad, kopie);
    try {
      auto con = db::Verbindung::oeffnen(pfad, false);
      for (const auto& s : f.sql) con.skript(s);
    } catch (const db::Fehler& e) {
      // A build of SQLite without FTS5 (the Windows one) cannot make the
      // virtual table for the fixture.
      if (std::string(e.what()).find("no such module") == std::string::npos) throw;
      continue;
    }
    r = hochladen(admin, "/einrichtung/sicherung/wiederherstellen", f.datei, datei_lesen(pfad));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(im_body(r, meldung(f.datei, f.teile))) << r->body;
    EXPECT_EQ(sha256_hex(datei_lesen(db)), hash);
    EXPECT_EQ(dateien(b.sicherung()), ordner);
    EXPECT_EQ(admin.get("/mandant/1")->status, 200) << "angemeldet geblieben";
  }

  // Nothing of it came in: the live schema has neither trigger nor view,
  // and what the triggers were to undo works.
  {
    auto con = db::Verbindung::oeffnen_lesend(db);
    EXPECT_FALSE(con.eine("SELECT 1 FROM sqlite_master WHERE type IN ('trigger', 'view')"));
  }
  EXPECT_EQ(sitzungsschluessel(db), schluessel);
  r = admin.post("/v/1/bearbeiten", {{"bezeichnung", "Lohnverrechnung 2027"}, {"zweck", "Gehalt"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302) << r->body;
  {
    auto con = db::Verbindung::oeffnen_lesend(db);
    EXPECT_TRUE(con.eine(
        "SELECT 1 FROM historie WHERE verarbeitung_id = 1 AND snapshot LIKE '%Lohnverrechnung 2027%'"));
  }
}
