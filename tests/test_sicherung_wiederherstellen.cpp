// Restoring the register on the running program: from a backup of the list
// and from an uploaded file the register comes back as it was, in the same
// file, with the state before kept as a backup and everybody signed out. A
// file that is no register of this program is refused with its message and
// changes nothing. Only administrators reach the card's actions.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/krypto.h"
#include "test_sicherung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::sicherung;
namespace fs = std::filesystem;

namespace {

std::string fehlerbox(const std::string& text) { return "<div class=\"err\">" + text + "</div>"; }

// A database file made by hand.
std::string datenbank_mit(const TempOrdner& o, const std::string& name, const std::vector<std::string>& sql) {
  const std::string pfad = o / name;
  auto con = db::Verbindung::oeffnen(pfad, false);
  for (const auto& s : sql) con.skript(s);
  return pfad;
}

// Signs the browser in (again).
void einloggen(Browser& br, const std::string& name = ADMIN, const std::string& passwort = PASSWORT) {
  br.cookies.clear();
  auto r = br.post("/login", {{"name", name}, {"passwort", passwort}, {"weiter", "/"}});
  if (!r || r->status != 302) throw std::runtime_error("Anmeldung " + name + " fehlgeschlagen");
}

// A running program with a register, a second (non-administrator) user and
// an administrator signed in.
struct Buero {
  Betrieb b;
  Browser admin{b.port()};
  Buero() {
    if (!b.starten()) throw std::runtime_error("Start: " + b.ausgabe());
    einloggen(admin);
    register_anlegen(admin, "Muster GmbH", {"Lohnverrechnung", "Kundenkartei", "Videoüberwachung"});
    auto r = admin.post("/einrichtung/benutzer", {{"name", "m.huber"}, {"passwort", "kollegin1"},
                                                  {"passwort2", "kollegin1"}});
    if (!r || r->status != 200) throw std::runtime_error("Benutzer nicht angelegt");
  }
  void kollegin(Browser& k) { einloggen(k, "m.huber", "kollegin1"); }
  // The register changed after the backup: one activity gone, one new, the
  // company renamed.
  void aendern() {
    auto r = admin.post("/v/2/loeschen", {});
    if (!r || r->status != 302) throw std::runtime_error("Löschen fehlgeschlagen");
    r = admin.post("/mandant/1/neu", {{"bezeichnung", "Newsletter"}});
    if (!r || r->status != 302) throw std::runtime_error("Anlegen fehlgeschlagen");
    r = admin.post("/mandant/1/bearbeiten", {{"name", "Muster & Söhne GmbH"}, {"rolle", "Verantwortlicher"}});
    if (!r || r->status != 302) throw std::runtime_error("Umbenennen fehlgeschlagen");
  }
};

// Signed in: the company page opens instead of the sign-in.
bool angemeldet(Browser& br) {
  auto r = br.get("/mandant/1");
  return r && r->status == 200;
}

}  // namespace

// Restore from the list: the register of the backup's moment, in the same
// file; the state before as a backup; a new session key signs everybody
// out, the restoring administrator too; the page says what came back.
TEST(SicherungWiederherstellen, AusDerListe) {
  Buero o;
  Browser kollegin(o.b.port());
  o.kollegin(kollegin);
  auto r = o.admin.post("/einrichtung/sicherung", {});
  const std::string gesichert = gespeicherter_pfad(r);
  ASSERT_FALSE(gesichert.empty()) << (r ? r->body : "");
  const std::string stand_damals = register_abzug(o.b.inst().db());
  o.aendern();
  const std::string stand_vorher = register_abzug(o.b.inst().db());
  ASSERT_NE(stand_damals, stand_vorher);
  const std::string schluessel = sitzungsschluessel(o.b.inst().db());
  const std::uint64_t datei = inode(o.b.inst().db());

  const std::string name = fs::path(gesichert).filename().string();
  r = o.admin.post("/einrichtung/sicherung/wiederherstellen", {{"name", name}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "<title>Anmelden</title>")) << r->body;
  auto vorher = mit_anfang(dateien(o.b.sicherung()), "verzeichnis_vor_wiederherstellung_");
  ASSERT_EQ(vorher.size(), 1u);
  const std::string zeit = name.substr(std::string("verzeichnis_manuell_").size(), 17);
  const std::string anzeige = zeit.substr(8, 2) + "." + zeit.substr(5, 2) + "." + zeit.substr(0, 4) + " " +
                              zeit.substr(11, 2) + ":" + zeit.substr(13, 2);
  EXPECT_TRUE(im_body(r, "Wiederhergestellt: die Sicherung vom " + anzeige +
                             " (von Hand) – Unternehmen „Muster GmbH“, 3 Verarbeitungstätigkeiten, 2 Benutzer. "
                             "Der vorherige Stand ist gesichert unter „" +
                             o.b.sicherung(vorher[0]) + "“. Alle Benutzer wurden abgemeldet; bitte neu anmelden."))
      << r->body;

  EXPECT_EQ(register_abzug(o.b.inst().db()), stand_damals);
  EXPECT_EQ(inode(o.b.inst().db()), datei);
  EXPECT_EQ(integritaet(o.b.inst().db()), "ok");
  EXPECT_EQ(register_abzug(o.b.sicherung(vorher[0])), stand_vorher);
  EXPECT_NE(sitzungsschluessel(o.b.inst().db()), schluessel);
  // No temporary file is left; the backup restored from is unchanged.
  EXPECT_EQ(mit_anfang(dateien(o.b.sicherung()), "."), std::vector<std::string>{});
  EXPECT_EQ(register_abzug(gesichert), stand_damals);

  // Everybody is signed out and can sign in again.
  EXPECT_EQ(o.admin.cookies.count("verzeichnis_sitzung"), 0u);
  EXPECT_FALSE(angemeldet(kollegin));
  EXPECT_FALSE(angemeldet(o.admin));
  einloggen(o.admin);
  EXPECT_TRUE(angemeldet(o.admin));
  r = o.admin.get("/mandant/1");
  EXPECT_TRUE(im_body(r, "Kundenkartei"));
}

// Restore from an uploaded file: the downloaded copy of an earlier moment
// brings that register back; a backup from an older program version is
// brought up to the current schema on the way.
TEST(SicherungWiederherstellen, AusHochgeladenerDatei) {
  Buero o;
  auto r = o.admin.get("/einrichtung/sicherung/datenbank");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const std::string kopie = r->body;
  const std::string stand_damals = register_abzug(o.b.inst().db());
  o.aendern();

  r = hochladen(o.admin, "/einrichtung/sicherung/wiederherstellen", "Muster_GmbH_Kopie.db", kopie);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "Wiederhergestellt: die hochgeladene Datei „Muster_GmbH_Kopie.db“ – Unternehmen „Muster "
                         "GmbH“, 3 Verarbeitungstätigkeiten, 2 Benutzer."))
      << r->body;
  EXPECT_EQ(register_abzug(o.b.inst().db()), stand_damals);
  EXPECT_EQ(o.admin.cookies.count("verzeichnis_sitzung"), 0u);

  // An older file: without the columns later versions added.
  TempOrdner tmp;
  const std::string alt = tmp / "alt.db";
  datei_schreiben(alt, kopie);
  {
    auto con = db::Verbindung::oeffnen(alt, false);
    con.skript("ALTER TABLE historie DROP COLUMN benutzer; ALTER TABLE verarbeitung DROP COLUMN ki_einsatz");
  }
  einloggen(o.admin);
  r = hochladen(o.admin, "/einrichtung/sicherung/wiederherstellen", "alt.db", datei_lesen(alt));
  ASSERT_TRUE(r);
  EXPECT_TRUE(im_body(r, "Wiederhergestellt: die hochgeladene Datei „alt.db“")) << r->body;
  auto con = db::Verbindung::oeffnen_lesend(o.b.inst().db());
  EXPECT_TRUE(con.eine("SELECT ki_einsatz FROM verarbeitung LIMIT 1"));
  EXPECT_TRUE(con.eine("SELECT benutzer FROM historie LIMIT 1"));
  einloggen(o.admin);
  EXPECT_TRUE(angemeldet(o.admin));
}

// Files that are no register of this program: each is refused with its
// message, the database, the backup folder and the sign-ins stay as they
// were.
TEST(SicherungWiederherstellen, SchlechteDateiAendertNichts) {
  Buero o;
  Browser kollegin(o.b.port());
  o.kollegin(kollegin);
  ASSERT_TRUE(o.admin.post("/einrichtung/sicherung", {}));
  TempOrdner tmp;
  const std::string register_datei = o.b.inst().db();

  const std::string fremd = datenbank_mit(tmp, "fremd.db", {"CREATE TABLE kunden (id INTEGER)"});
  const std::string ohne_tabellen = datenbank_mit(tmp, "ohne.db", {"PRAGMA user_version = 7"});
  const std::string ohne_admin = tmp / "ohne_admin.db";
  fs::copy_file(register_datei, ohne_admin);
  datenbank_mit(tmp, "ohne_admin.db", {"UPDATE benutzer SET admin = 0"});
  // Damage in the middle of the file: the tables' pages, not the header.
  std::string beschaedigt = datei_lesen(register_datei);
  for (size_t i = 4096 * 2; i < beschaedigt.size() && i < 4096 * 4; ++i) beschaedigt[i] = static_cast<char>(0x5A);

  struct Fall {
    std::string datei, inhalt, meldung;
  };
  const std::vector<Fall> faelle = {
      {"kaputt.db", "Das ist keine Datenbank, nur Text.",
       "„kaputt.db“ ist keine gültige Datenbank-Datei (die Datei ist keine Datenbank)."},
      {"fremd.db", datei_lesen(fremd),
       "„fremd.db“ ist eine Datenbank eines anderen Programms und wird nicht verändert."},
      {"leer.db", "", "„leer.db“ ist leer und enthält kein Verzeichnis."},
      {"ohne.db", datei_lesen(ohne_tabellen), "„ohne.db“ ist leer und enthält kein Verzeichnis."},
      {"verzeichnis.txt", datei_lesen(register_datei), "Die Datei muss auf .db enden."},
      {"ohne_admin.db", datei_lesen(ohne_admin),
       "„ohne_admin.db“ enthält keinen Administrator – nach dem Wiederherstellen könnte niemand mehr die "
       "Einrichtung öffnen."},
      {"beschaedigt.db", beschaedigt, "„beschaedigt.db“ ist beschädigt ("},
  };
  const std::string hash = sha256_hex(datei_lesen(register_datei));
  const auto ordner = dateien(o.b.sicherung());
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.datei);
    auto r = hochladen(o.admin, "/einrichtung/sicherung/wiederherstellen", f.datei, f.inhalt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(im_body(r, "<div class=\"err\">Nicht wiederhergestellt: " + f.meldung)) << r->body;
    EXPECT_TRUE(im_body(r, "Die Datenbank ist unverändert.</div>")) << r->body;
    EXPECT_EQ(sha256_hex(datei_lesen(register_datei)), hash);
    EXPECT_EQ(dateien(o.b.sicherung()), ordner);
    EXPECT_TRUE(angemeldet(o.admin));
  }
  // A backup that is not in the list (or names a path), or no choice.
  for (const std::string& name : {std::string("verzeichnis_manuell_2020-01-01_000000.db"),
                                  std::string("../verzeichnis.db"), std::string()}) {
    SCOPED_TRACE(name);
    auto r = o.admin.post("/einrichtung/sicherung/wiederherstellen", {{"name", name}});
    ASSERT_TRUE(r);
    EXPECT_TRUE(im_body(r, fehlerbox(name.empty() ? "Bitte eine Sicherung oder eine Datei auswählen."
                                                  : "Diese Sicherung gibt es nicht (mehr).")))
        << r->body;
  }
  auto r = hochladen(o.admin, "/einrichtung/sicherung/wiederherstellen", "", "");
  EXPECT_TRUE(im_body(r, fehlerbox("Bitte eine Sicherung oder eine Datei auswählen.")));
  EXPECT_EQ(sha256_hex(datei_lesen(register_datei)), hash);
  EXPECT_EQ(dateien(o.b.sicherung()), ordner);
  EXPECT_TRUE(angemeldet(kollegin));
}

// The card and its actions belong to administrators: a user gets 403, and
// nobody signed in is sent to sign in; nothing is written either way.
TEST(SicherungWiederherstellen, NurFuerAdministratoren) {
  Buero o;
  Browser kollegin(o.b.port());
  o.kollegin(kollegin);
  auto admin_r = o.admin.post("/einrichtung/sicherung", {});
  const std::string name = fs::path(gespeicherter_pfad(admin_r)).filename().string();
  ASSERT_FALSE(name.empty());
  const auto ordner = dateien(o.b.sicherung());
  const std::string hash = sha256_hex(datei_lesen(o.b.inst().db()));
  Browser fremd(o.b.port());
  struct Fall {
    const char* methode;
    std::string pfad;
  };
  const std::vector<Fall> faelle = {
      {"POST", "/einrichtung/sicherung"},
      {"GET", "/einrichtung/sicherung/datenbank"},
      {"GET", "/einrichtung/sicherung/datei/" + name},
      {"POST", "/einrichtung/sicherung/wiederherstellen"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad);
    bool post = std::string(f.methode) == "POST";
    auto r = post ? kollegin.post(f.pfad, {{"name", name}}) : kollegin.get(f.pfad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body.find("SQLite format 3"), std::string::npos);
    r = post ? fremd.post(f.pfad, {{"name", name}}) : fremd.get(f.pfad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location").rfind("/login", 0), 0u);
  }
  auto r = hochladen(kollegin, "/einrichtung/sicherung/wiederherstellen", "x.db", datei_lesen(o.b.inst().db()));
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(dateien(o.b.sicherung()), ordner);
  EXPECT_EQ(sha256_hex(datei_lesen(o.b.inst().db())), hash);
  // The administrator downloads the backup: its register, without the key
  // that would sign anybody in.
  r = o.admin.get("/einrichtung/sicherung/datei/" + name);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"" + name + "\"");
  TempOrdner tmp;
  datei_schreiben(tmp / name, r->body);
  EXPECT_EQ(register_abzug(tmp / name), register_abzug(o.b.sicherung(name)));
  const std::string schluessel = sitzungsschluessel(o.b.inst().db());
  ASSERT_FALSE(schluessel.empty());
  EXPECT_EQ(sitzungsschluessel(o.b.sicherung(name)), "");
  EXPECT_EQ(sitzungsschluessel(tmp / name), "");
  EXPECT_EQ(datei_lesen(tmp / name).find(schluessel), std::string::npos);
  EXPECT_EQ(datei_lesen(o.b.sicherung(name)).find(schluessel), std::string::npos);
  EXPECT_EQ(o.admin.get("/einrichtung/sicherung/datei/verzeichnis_manuell_2020-01-01_000000.db")->status, 404);
  EXPECT_EQ(o.admin.get("/einrichtung/sicherung/datei/..%2Fverzeichnis.db")->status, 404);
}
