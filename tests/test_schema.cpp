// Schema set-up, migration of older files and the validity check.
#include <gtest/gtest.h>

#include <filesystem>

#include "hilfe/testserver.h"
#include "register/katalog.h"
#include "server/db.h"
#include "server/pfade.h"
#include "server/schema.h"

using namespace taverdo;
using namespace taverdo::test;
namespace fs = std::filesystem;

namespace {

// Sorting by rowid gives the order of creation, so the tests can check that order too. The name
// filter drops SQLite's own objects such as sqlite_sequence, which appears as soon as a table uses
// AUTOINCREMENT.
std::vector<std::string> namen(db::Verbindung& con, const std::string& typ) {
  std::vector<std::string> r;
  for (const auto& z : con.abfragen(
           "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY rowid", {typ}))
    r.push_back(z.text(0));
  return r;
}

std::vector<std::string> spalten(db::Verbindung& con, const std::string& tabelle) {
  std::vector<std::string> r;
  for (const auto& z : con.abfragen("PRAGMA table_info(" + tabelle + ")")) r.push_back(z.text("name"));
  return r;
}

// Flattens the schema into one string, sorted by name so that two calls compare directly. Its
// connection is closed on return, before the caller runs init_db again. Row data is not covered.
std::string schema_text(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen(pfad, false);
  std::string s;
  for (const auto& z : con.abfragen("SELECT type, name, sql FROM sqlite_master ORDER BY name"))
    s += z.text(0) + "|" + z.text(1) + "|" + z.text(2) + "\n";
  return s;
}

}  // namespace

TEST(Schema, NeunTabellenUndZweiIndizesInDerReihenfolge) {
  TempOrdner t;
  init_db(t / "v.db");
  auto con = db::Verbindung::oeffnen(t / "v.db", false);
  EXPECT_EQ(namen(con, "table"),
            (std::vector<std::string>{"mandant", "verarbeitung", "historie", "tom", "benutzer", "audit", "avv",
                                      "avv_verarbeitung", "einstellung"}));
  EXPECT_EQ(namen(con, "index"), (std::vector<std::string>{"idx_v_mandant", "idx_h_v"}));

  // In a new file "updated" comes after the catalogue keys; in a migrated one it stays in front of
  // the added ones.
  std::vector<std::string> erwartet = {"id", "mandant_id"};
  erwartet.insert(erwartet.end(), FIELD_KEYS.begin(), FIELD_KEYS.end());
  erwartet.push_back("updated");
  EXPECT_EQ(spalten(con, "verarbeitung"), erwartet);
  EXPECT_EQ(spalten(con, "historie").back(), "benutzer");
  // Here "vertreter" stands before "created", while a migrated file has it last. Column positions
  // therefore differ between files, and only names are reliable.
  EXPECT_EQ(spalten(con, "mandant"),
            (std::vector<std::string>{"id", "name", "rolle", "anschrift", "kontakt", "dsb", "vertreter", "created"}));
}

TEST(Schema, ZweiterLaufAendertNichts) {
  TempOrdner t;
  init_db(t / "v.db");
  std::string vorher = schema_text(t / "v.db");
  init_db(t / "v.db");
  EXPECT_EQ(schema_text(t / "v.db"), vorher);
}

// Builds a file with fewer columns and one row per table, runs init_db on it and checks that the
// missing columns are appended, filled with empty text, and that the old values survive.
TEST(Schema, AlteDateiBekommtGenauDieFehlendenSpalten) {
  TempOrdner t;
  std::string pfad = t / "alt.db";
  {
    // The inner block closes this connection before init_db opens the same file.
    auto con = db::Verbindung::oeffnen(pfad, false);
    // Missing on purpose are "vertreter" in mandant, "benutzer" in historie and all catalogue keys
    // except nr, bezeichnung and zweck.
    con.skript(
        "CREATE TABLE mandant (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, rolle TEXT NOT NULL "
        "DEFAULT 'Verantwortlicher', anschrift TEXT NOT NULL DEFAULT '', kontakt TEXT NOT NULL DEFAULT '', dsb "
        "TEXT NOT NULL DEFAULT '', created TEXT NOT NULL);"
        "CREATE TABLE verarbeitung (id INTEGER PRIMARY KEY AUTOINCREMENT, mandant_id INTEGER NOT NULL "
        "REFERENCES mandant(id) ON DELETE CASCADE, nr TEXT NOT NULL DEFAULT '', bezeichnung TEXT NOT NULL "
        "DEFAULT '', zweck TEXT NOT NULL DEFAULT '', updated TEXT NOT NULL);"
        "CREATE TABLE historie (id INTEGER PRIMARY KEY AUTOINCREMENT, mandant_id INTEGER NOT NULL, "
        "verarbeitung_id INTEGER NOT NULL, aktion TEXT NOT NULL, zeitpunkt TEXT NOT NULL, snapshot TEXT NOT "
        "NULL);"
        "INSERT INTO mandant (name, created) VALUES ('Alt GmbH', '2020-01-01T00:00:00');"
        "INSERT INTO verarbeitung (mandant_id, nr, bezeichnung, zweck, updated) VALUES (1, 'V-001', 'Lohn', "
        "'Zahlen', '2020-01-01T00:00:00');"
        "INSERT INTO historie (mandant_id, verarbeitung_id, aktion, zeitpunkt, snapshot) VALUES (1, 1, "
        "'angelegt', '2020-01-01T00:00:00', '{}');");
  }
  init_db(pfad);
  auto con = db::Verbindung::oeffnen(pfad, false);
  auto m = spalten(con, "mandant");
  EXPECT_EQ(m.back(), "vertreter");
  auto v = spalten(con, "verarbeitung");
  // The old columns keep their place; the missing catalogue keys follow "updated" in catalogue order.
  std::vector<std::string> erwartet = {"id", "mandant_id", "nr", "bezeichnung", "zweck", "updated"};
  for (const auto& k : FIELD_KEYS)
    if (k != "nr" && k != "bezeichnung" && k != "zweck") erwartet.push_back(k);
  EXPECT_EQ(v, erwartet);
  EXPECT_EQ(spalten(con, "historie").back(), "benutzer");

  auto zeile = con.eine("SELECT * FROM verarbeitung WHERE id = 1");
  ASSERT_TRUE(zeile);
  EXPECT_EQ(zeile->text("bezeichnung"), "Lohn");
  for (const auto& k : FIELD_KEYS) {
    if (k == "nr" || k == "bezeichnung" || k == "zweck") continue;
    // The type is checked besides the text, so that a NULL in an old row cannot pass as an empty
    // string. The index comes from v: "zweck" is at 4, "updated" at 5, the first added key at 6.
    EXPECT_TRUE(std::holds_alternative<std::string>(zeile->wert(
        static_cast<size_t>(std::find(v.begin(), v.end(), k) - v.begin()))))
        << k;
    EXPECT_EQ(zeile->text(k), "") << k;
  }
  EXPECT_EQ(con.eine("SELECT vertreter FROM mandant")->text(0), "");
  EXPECT_EQ(con.eine("SELECT benutzer FROM historie")->text(0), "");
  EXPECT_EQ(con.eine("SELECT name FROM mandant")->text(0), "Alt GmbH");
}

// History rows refer to an activity by its number, so a reused id would attach old history to a
// new activity.
TEST(Schema, GeloeschteIdWirdNieWiederVergeben) {
  TempOrdner t;
  init_db(t / "v.db");
  auto con = db::Verbindung::oeffnen(t / "v.db", true);
  con.ausfuehren("INSERT INTO mandant (name, created) VALUES ('A', 'x')");
  con.ausfuehren("INSERT INTO verarbeitung (mandant_id, updated) VALUES (1, 'x')");
  con.ausfuehren("INSERT INTO verarbeitung (mandant_id, updated) VALUES (1, 'x')");
  // Deletes the highest id, the case that matters: without AUTOINCREMENT SQLite would take the
  // largest remaining id plus one and hand out 2 again. The expected id is 3.
  con.ausfuehren("DELETE FROM verarbeitung WHERE id = 2");
  con.ausfuehren("INSERT INTO verarbeitung (mandant_id, updated) VALUES (1, 'x')");
  EXPECT_EQ(con.letzte_id(), 3);
  con.commit();
}

TEST(Schema, NichtCommitteteAenderungWirdBeimSchliessenVerworfen) {
  TempOrdner t;
  init_db(t / "v.db");
  {
    auto con = db::Verbindung::oeffnen(t / "v.db", true);
    con.ausfuehren("INSERT INTO mandant (name, created) VALUES ('A', 'x')");
    // Shows that the insert opened a transaction by itself. Leaving the block then destroys the
    // connection without a commit.
    EXPECT_TRUE(con.in_transaktion());
  }
  // A fresh connection sees only what reached the file.
  auto con = db::Verbindung::oeffnen(t / "v.db", true);
  EXPECT_FALSE(con.eine("SELECT 1 FROM mandant"));
}

TEST(Gueltigkeit, Faelle) {
  TempOrdner t;
  // A real database of ours, one of another program, a text file and an empty file.
  init_db(t / "gut.db");
  {
    auto con = db::Verbindung::oeffnen(t / "fremd.db", false);
    con.skript("CREATE TABLE kunden (id INTEGER); INSERT INTO kunden VALUES (1);");
  }
  {
    // Setting user_version makes SQLite write the header page; merely opening a new file would
    // leave it without content.
    auto con = db::Verbindung::oeffnen(t / "leer.sqlite", false);
    con.skript("PRAGMA user_version = 7");  // a valid database file without any table
  }
  datei_schreiben(t / "text.db", "Das ist keine Datenbank, sondern ein Text, der lang genug ist.");
  datei_schreiben(t / "null.db", "");
  // The upper-case ending must be accepted, whereas daten.txt holds a proper schema and is refused
  // for its name alone.
  init_db(t / "gross.SQLITE3");
  init_db(t / "daten.txt");

  // One call of datenbank_pruefen: datei is relative to the temporary folder, and neu_erlaubt says
  // whether a missing file is acceptable. The loop compares erwartet with the whole message, not
  // just its beginning.
  struct Fall {
    std::string datei;
    bool neu_erlaubt;
    std::string erwartet;  // empty: acceptable; else the start of the message
  };
  std::string o = t.pfad().string();
  // Some rows also fix the order of the checks: x.db.bak does not exist, yet the complaint is
  // about its ending. With neu_erlaubt a missing file passes only if its folder exists, hence the
  // two outcomes for fehlt.db and kein/ordner/x.db.
  std::vector<Fall> faelle = {
      {"gut.db", false, ""},
      {"gross.SQLITE3", false, ""},
      {"daten.txt", false, "Die Datei muss auf .db enden."},
      {"x.db.bak", true, "Die Datei muss auf .db enden."},
      {"null.db", false, ""},
      {"leer.sqlite", false, ""},
      {"fehlt.db", false, "Die Datei „" + plattformpfad(o + "/fehlt.db") + "“ existiert nicht."},
      {"fehlt.db", true, ""},
      {"kein/ordner/x.db", true,
       "Der Ordner „" + plattformpfad(o + "/kein/ordner") +
           "“ existiert nicht oder ist nicht erreichbar (Netzlaufwerk verbunden?)."},
      {"fremd.db", false,
       "„" + plattformpfad(o + "/fremd.db") +
           "“ ist eine Datenbank eines anderen Programms und wird nicht verändert."},
      {"text.db", false,
       "„" + plattformpfad(o + "/text.db") +
           "“ ist keine gültige Datenbank-Datei (die Datei ist keine Datenbank)."},
  };
  for (const auto& f : faelle) {
    auto m = datenbank_pruefen(t / f.datei, f.neu_erlaubt);
    // Acceptance means no value at all. Comparing value_or("") with "" would also let an empty
    // message through as acceptance.
    if (f.erwartet.empty()) EXPECT_FALSE(m) << f.datei << ": " << m.value_or("");
    else EXPECT_EQ(m.value_or(""), f.erwartet) << f.datei;
  }
  // The check allowed fehlt.db as a new file but must not create it, as opening it with SQLite's
  // default flags would.
  EXPECT_FALSE(fs::exists(t / "fehlt.db"));
}

TEST(Gueltigkeit, FremdeDatenbankBleibtByteGenauUnveraendert) {
  TempOrdner t;
  {
    auto con = db::Verbindung::oeffnen(t / "fremd.db", false);
    con.skript("CREATE TABLE kunden (id INTEGER); INSERT INTO kunden VALUES (1);");
  }
  std::string vorher = datei_lesen(t / "fremd.db");
  // Taken before the check, because even a write that leaves identical bytes would move the time.
  auto zeit = fs::last_write_time(t / "fremd.db");
  EXPECT_TRUE(datenbank_pruefen(t / "fremd.db", false));
  EXPECT_EQ(datei_lesen(t / "fremd.db"), vorher);
  EXPECT_EQ(fs::last_write_time(t / "fremd.db"), zeit);
  // A leftover rollback journal would show that the check had begun a write in the other program's
  // file.
  EXPECT_FALSE(fs::exists(t / "fremd.db-journal"));
}

// The active database is process-wide state read through DB_PATH() and DB_QUELLE(), so the order
// of steps counts: a.db is made active first, then a failing and a succeeding switch follow.
TEST(Aktivieren, FehlschlagLaesstAlteDatenbankAktiv) {
  TempOrdner t;
  programmordner_festlegen(t.pfad().string());
  init_db(t / "a.db");
  aktive_datenbank_setzen(t / "a.db", "Standard (neben der exe)");
  // The name ends in .db, so it is the content that makes activation fail.
  datei_schreiben(t / "kaputt.db", "kein SQLite, nur Text, lang genug um den Kopf zu füllen ...........");
  EXPECT_THROW(datenbank_aktivieren(t / "kaputt.db", "in der Einrichtung gewählt"), db::Fehler);
  // The path may change only once the new file has proved usable; otherwise the program would be
  // left pointing at kaputt.db.
  EXPECT_EQ(DB_PATH(), t / "a.db");
  // No step before this creates b.db, so activation has to cope with a file that does not exist
  // yet.
  datenbank_aktivieren(t / "b.db", "in der Einrichtung gewählt");
  EXPECT_EQ(DB_PATH(), t / "b.db");
  EXPECT_EQ(DB_QUELLE(), "in der Einrichtung gewählt");
  EXPECT_FALSE(datenbank_problem());
}
