// Switching the database over real HTTP as a signed-in administrator: the
// refusals that leave everything as it was, a new database with the
// administrators carried over, opening another register, and what a switch
// does to the sign-ins of every browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/datum.h"
#include "hilfe/testserver.h"
#include "platform/zeit.h"
#include "server/einstellungen.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "test_einrichtung_hilfe.h"
#include "users/passwort.h"
#include "plattform_texte.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::einrichtung;
namespace fs = std::filesystem;

namespace {

// Error texts as the setup page shows them. They are compared word for word inside the error box,
// so a change of wording in the server has to be made here too.
const char* KEIN_PFAD = "Bitte einen Pfad angeben.";
const char* KEIN_ADMIN =
    "Diese Datenbank hat noch keinen Admin. Bitte zuerst mit „--admin-passwort“ am Server einen Admin "
    "anlegen.";
const char* PW = "geheim123";  // the password of TestServer::angemeldet()

// Sends the switch form the way the setup page does, with the session cookie that b holds. The
// result is empty when the request itself fails, so callers assert it before they read the status
// or the body.
httplib::Result wechseln(Browser& b, const std::string& art, const std::string& pfad) {
  return b.post("/einrichtung/datenbank", {{"art", art}, {"pfad", pfad}});
}

// A register database with one user (low iteration count, as the fixture).
void register_db(const std::string& pfad, const std::string& name = {}, const std::string& pw = {},
                 bool admin = true) {
  init_db(pfad);
  // Without a name the file gets the schema but no user is inserted.
  if (name.empty()) return;
  auto con = db::Verbindung::oeffnen(pfad, false);
  // The creation time is a fixed value, so a row that is rewritten with the current time shows up
  // when the users are compared before and after a switch.
  con.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES (?, ?, ?, ?)",
                 {name, passwort_hash(pw, "", 1000), admin ? 1 : 0, "2024-01-02T03:04:05"});
  con.commit();
}

// A valid SQLite file whose only table does not belong to the register. Its signature fits the
// anlegen field of the case tables, so it can be listed there directly.
void fremde_datenbank(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen(pfad, false);
  con.skript("CREATE TABLE kunden (id INTEGER PRIMARY KEY, name TEXT)");
}

using BenutzerZeilen = std::vector<std::tuple<std::string, std::string, std::int64_t, std::string>>;

// Reads all users through a read-only connection, so looking at a file does not change it. The
// sort by name makes two results comparable with ==. Position 2 of a row is the administrator
// flag, which the carry-over test filters on.
BenutzerZeilen benutzer_von(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen_lesend(pfad);
  BenutzerZeilen r;
  for (const auto& z : con.abfragen("SELECT name, pw_hash, admin, created FROM benutzer ORDER BY name"))
    r.emplace_back(z.text("name"), z.text("pw_hash"), z.zahl("admin"), z.text("created"));
  return r;
}

// sqlite_master also lists the tables SQLite keeps for itself, so sqlite_sequence appears in the
// result as soon as a table uses AUTOINCREMENT.
std::vector<std::string> tabellen(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen_lesend(pfad);
  std::vector<std::string> t;
  for (const auto& z : con.abfragen("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
    t.push_back(z.text("name"));
  return t;
}

std::vector<std::string> spalten(const std::string& pfad, const std::string& tabelle) {
  auto con = db::Verbindung::oeffnen_lesend(pfad);
  std::vector<std::string> s;
  for (const auto& z : con.abfragen("PRAGMA table_info(" + tabelle + ")")) s.push_back(z.text("name"));
  return s;
}

// Reads the settings file afresh on each call, so it shows what a restart would find and not what
// the running server has in memory. An empty optional is unequal to any path it is compared with.
std::optional<std::string> gemerkter_pfad() { return ini_lesen().wert("datenbank", "pfad"); }

// Looks for the literal attribute order name, value, checked. If the page writes these attributes
// in another order, this returns false although the right choice is marked.
bool art_gewaehlt(const httplib::Result& r, const std::string& art) {
  return enthaelt_text(r, "name=\"art\" value=\"" + art + "\" checked");
}

// The browser still counts as signed in as an administrator.
bool noch_angemeldet(Browser& b) {
  // Only status 200 counts. A redirect to the login and a refusal for lack of administrator rights
  // both give false, as does a request that got no answer.
  auto r = b.get("/einrichtung");
  return r && r->status == 200;
}

// A sign-in succeeds only if it redirects to the page asked for in "weiter"; a refused one answers
// 403. On success b holds the new session, so later requests with the same browser are signed in.
bool anmelden_ok(Browser& b, const std::string& name, const std::string& pw) {
  auto r = b.post("/login", {{"name", name}, {"passwort", pw}, {"weiter", "/einrichtung"}});
  return r && r->status == 302 && r->get_header_value("Location") == "/einrichtung";
}

// Everything the switch may touch, to compare before and after a refusal.
struct Stand {
  std::string db_path, quelle;
  bool ini_da = false;
  // Empty when the target is missing or is a folder. An existing file of zero bytes gives an empty
  // string instead, so the two states stay distinct.
  std::optional<std::string> ziel_inhalt;
  // The comparison covers every field, so a field added here is checked by the refusal test
  // without further changes.
  bool operator==(const Stand&) const = default;
};
// The server runs inside the test process, so DB_PATH() and DB_QUELLE() give its live state
// directly. The values are assigned by position and must keep the order of the fields in Stand.
Stand stand(const std::string& ziel) {
  Stand s{DB_PATH(), DB_QUELLE(), fs::exists(CONFIG_PATH()), std::nullopt};
  if (fs::is_regular_file(ziel)) s.ziel_inhalt = datei_lesen(ziel);
  return s;
}

}  // namespace

// Every case is refused with its message; the active database, the settings
// file and the target file stay as they were, the administrator stays signed
// in, and the form keeps the entered path and choice.
TEST(Datenbankwahl, AbgelehnteZieleAendernNichts) {
  // One refusal: datei is taken relative to a fresh folder, anlegen prepares the target at the
  // full path, and meldung builds the expected text from that same path.
  struct Fall {
    const char* name;
    const char* art;
    const char* datei;
    std::function<void(const std::string&)> anlegen;
    std::function<std::string(const std::string&)> meldung;
  };
  // Shared by the four cases that ask for a new database where something already exists. The
  // answer is the same for a register, a text file, a foreign database and a folder.
  auto existiert_bereits = [](const std::string& p) {
    return "„" + p +
           "“ existiert bereits und wird nicht überschrieben. Zum Weiterverwenden „Vorhandene Datenbank "
           "öffnen“ wählen.";
  };
  // Leaves the target missing, for cases that are about the path itself.
  auto nichts = [](const std::string&) {};
  const std::vector<Fall> faelle = {
      {"neu auf Verzeichnis-Datenbank", "neu", "alt.db",
       [](const std::string& p) { register_db(p, "x", "y"); }, existiert_bereits},
      {"neu auf Textdatei", "neu", "notiz.db", [](const std::string& p) { datei_schreiben(p, "hallo"); },
       existiert_bereits},
      {"neu auf fremde Datenbank", "neu", "fremd.sqlite", fremde_datenbank, existiert_bereits},
      {"neu auf Ordner", "neu", "ordner.db", [](const std::string& p) { fs::create_directory(p); },
       existiert_bereits},
      {"neu mit falscher Endung", "neu", "daten.txt", nichts,
       [](const std::string&) { return std::string("Die Datei muss auf .db enden."); }},
      {"neu in fehlendem Ordner", "neu", "fehlt/neu.db", nichts,
       [](const std::string& p) {
         // The message names the folder and not the file: for a path ending in fehlt/neu.db it is
         // the part up to fehlt.
         return "Der Ordner „" + fs::path(p).parent_path().string() +
                "“ existiert nicht oder ist nicht erreichbar (Netzlaufwerk verbunden?).";
       }},
      {"oeffnen fehlende Datei", "oeffnen", "fehlt.db", nichts,
       [](const std::string& p) { return "Die Datei „" + p + "“ existiert nicht."; }},
      {"oeffnen mit anderer Endung", "oeffnen", "register.txt",
       [](const std::string& p) { register_db(p, "x", "y"); },
       [](const std::string&) { return std::string("Die Datei muss auf .db enden."); }},
      {"oeffnen Textdatei", "oeffnen", "notiz.db",
       [](const std::string& p) { datei_schreiben(p, "hallo Welt, kein SQLite"); },
       [](const std::string& p) {
         // The reason in brackets is in German. The file must have some content for this case,
         // because an empty one passes as a database without tables and is refused only for its
         // missing administrator.
         return "„" + p + "“ ist keine gültige Datenbank-Datei (die Datei ist keine Datenbank).";
       }},
      {"oeffnen fremde Datenbank", "oeffnen", "fremd.db", fremde_datenbank,
       [](const std::string& p) {
         return "„" + p + "“ ist eine Datenbank eines anderen Programms und wird nicht verändert.";
       }},
      {"oeffnen Verzeichnis mit Trigger und Ansicht", "oeffnen", "praepariert.db",
       [](const std::string& p) {
         // The register is complete and has an administrator, so the trigger and the view are the
         // only grounds left for refusing it.
         register_db(p, "x", "y");
         auto con = db::Verbindung::oeffnen(p, false);
         // The trigger would bring a deleted user back as an administrator with the old password
         // hash; the view would show names and hashes under another name.
         con.skript(
             "CREATE TRIGGER admin_zurueck AFTER DELETE ON benutzer BEGIN INSERT INTO benutzer (name, "
             "pw_hash, "
             "admin, created) VALUES (OLD.name, OLD.pw_hash, 1, OLD.created); END; "
             "CREATE VIEW anmeldungen AS SELECT name, pw_hash FROM benutzer");
       },
       [](const std::string& p) {
         // The message lists each foreign part with its kind and name, the trigger before the
         // view.
         return "„" + p +
                "“ enthält Teile, die dieses Programm nicht anlegt, und wird deshalb nicht übernommen: "
                "Trigger "
                "„admin_zurueck“, Ansicht „anmeldungen“.";
       }},
      {"irgendeine Art zählt als oeffnen", "loeschen", "fremd.db", fremde_datenbank,
       [](const std::string& p) {
         // Only "neu" creates a database; any other value is handled as opening. The
         // foreign-database message shows that the request took that path.
         return "„" + p + "“ ist eine Datenbank eines anderen Programms und wird nicht verändert.";
       }},
  };
  // Each case gets its own server and its own folder, so a file or a switch left by one case
  // cannot affect the next.
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TestServer s;
    auto b = s.angemeldet();
    TempOrdner anderswo;
    const std::string ziel = anderswo / f.datei;
    f.anlegen(ziel);
    // Taken after the target is prepared and before the request, so the later comparison sees only
    // what the request did.
    const Stand vorher = stand(ziel);

    auto r = wechseln(b, f.art, ziel);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(enthaelt_text(r, "<div class=\"err\">" + f.meldung(ziel) + "</div>")) << entschaerft(r->body);
    EXPECT_EQ(feldwert(r->body, "pfad"), ziel);
    // For the value "loeschen" the form must come back with "oeffnen" marked, since that is how
    // the request was treated.
    EXPECT_TRUE(art_gewaehlt(r, std::string(f.art) == "neu" ? "neu" : "oeffnen"));
    EXPECT_TRUE(stand(ziel) == vorher);
    EXPECT_EQ(fs::exists(ziel), vorher.ziel_inhalt.has_value() || fs::is_directory(ziel))
        << "nichts angelegt";
    EXPECT_TRUE(noch_angemeldet(b));
  }
}

TEST(Datenbankwahl, OhnePfad) {
  // Blanks and quotes are stripped until nothing is left. In the last case the outer blanks and
  // the tab go first, then the pair of quotes, then the two blanks inside them, so the path counts
  // as missing and not as a name made of blanks.
  const std::vector<std::tuple<std::string, std::string>> faelle = {
      {"oeffnen", ""}, {"oeffnen", "   "}, {"neu", "\"\""}, {"neu", " \t\"  \" "}};
  for (const auto& [art, pfad] : faelle) {
    SCOPED_TRACE(art + " [" + pfad + "]");
    TestServer s;
    auto b = s.angemeldet();
    auto r = wechseln(b, art, pfad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(enthaelt_text(r, std::string("<div class=\"err\">") + KEIN_PFAD + "</div>"));
    EXPECT_TRUE(art_gewaehlt(r, art));
    // The field starts afresh: the file in use for "oeffnen", empty for "neu".
    EXPECT_EQ(feldwert(r->body, "pfad"), art == "neu" ? "" : s.db_pfad());
    EXPECT_EQ(DB_PATH(), STANDARD_DB());
    EXPECT_FALSE(fs::exists(CONFIG_PATH()));
  }
}

// Two administrators and one ordinary user, each signed in with a browser of their own, so one
// switch shows both who is carried over and what happens to sessions other than the one that asked
// for it.
TEST(Datenbankwahl, NeuUebernimmtDieAdminsUndMeldetAlleAb) {
  TestServer s;
  const std::string alt = s.db_pfad();
  auto admin = s.angemeldet();
  auto chefin = s.angemeldet("Chefin", "chefin-pw-1", true);
  auto mitarbeiter = s.angemeldet("mitarbeiter", "mitarbeiter-1", false);
  {
    auto con = s.db();
    // A company in the old file makes the later counts meaningful: 0 in the new file, still 1 in
    // the old one.
    con.ausfuehren("INSERT INTO mandant (name, created) VALUES ('Alt GmbH', ?)", {now_iso()});
    con.commit();
  }
  const BenutzerZeilen alte_benutzer = benutzer_von(alt);
  // Read before the switch, to be compared with the key of the new file at the end.
  const std::string alter_schluessel =
      db::Verbindung::oeffnen_lesend(alt)
          .eine("SELECT wert FROM einstellung WHERE schluessel = 'secret_key'")
          ->text(0);
  TempOrdner anderswo;
  const std::string ziel = anderswo / "neu.db";

  auto r = wechseln(admin, "neu", ziel);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/login");
  EXPECT_EQ(admin.cookies.count("verzeichnis_sitzung"), 0u) << "die Sitzung wird geleert";

  // The switch has to show in three places: the path in use, the source named for it, and the
  // entry in the settings file that outlives this run.
  EXPECT_EQ(DB_PATH(), ziel);
  EXPECT_EQ(DB_QUELLE(), "verzeichnis.ini");
  EXPECT_EQ(gemerkter_pfad(), ziel);

  // Exactly the administrators, with name, hash string, flag and creation
  // time unchanged; nothing else of the old file.
  BenutzerZeilen admins;
  // Filtering keeps the order by name, so the list can be compared directly with the users read
  // from the new file.
  for (const auto& z : alte_benutzer)
    if (std::get<2>(z) != 0) admins.push_back(z);
  // Guards the next comparison: without it, two empty lists would count as a successful
  // carry-over.
  ASSERT_EQ(admins.size(), 2u);
  EXPECT_EQ(benutzer_von(ziel), admins);
  {
    auto con = db::Verbindung::oeffnen_lesend(ziel);
    EXPECT_EQ(con.eine("SELECT COUNT(*) FROM mandant")->zahl(0), 0);
  }
  // The old file stays as it was and can be opened again later.
  EXPECT_EQ(benutzer_von(alt), alte_benutzer);
  EXPECT_EQ(db::Verbindung::oeffnen_lesend(alt).eine("SELECT COUNT(*) FROM mandant")->zahl(0), 1);

  // Every browser is signed out: the new file has a key of its own.
  for (Browser* b : {&admin, &chefin, &mitarbeiter}) {
    // The administrator who switched has lost the cookie already, while the other two browsers
    // still send theirs, and these must no longer be accepted.
    auto seite = b->get("/");
    ASSERT_TRUE(seite);
    EXPECT_EQ(seite->status, 302);
    // Tests only the beginning of the address, because a query may follow the login path.
    EXPECT_EQ(seite->get_header_value("Location").rfind("/login", 0), 0u);
  }
  auto neuer_schluessel = db::Verbindung::oeffnen_lesend(ziel).eine(
      "SELECT wert FROM einstellung WHERE schluessel = 'secret_key'");
  ASSERT_TRUE(neuer_schluessel);
  EXPECT_NE(neuer_schluessel->text(0), alter_schluessel);

  // The administrators keep their passwords; the other user does not exist here.
  auto b = s.browser();
  EXPECT_TRUE(anmelden_ok(b, "admin", PW));
  // The user was created as "Chefin" and signs in here as "chefin", so the sign-in has to work
  // regardless of upper and lower case in the new file too.
  EXPECT_TRUE(anmelden_ok(chefin, "chefin", "chefin-pw-1"));
  auto m = s.browser();
  // The password is the right one for the old file; the refusal comes from the user missing in the
  // new one.
  auto abgelehnt = m.post("/login", {{"name", "mitarbeiter"}, {"passwort", "mitarbeiter-1"}});
  ASSERT_TRUE(abgelehnt);
  EXPECT_EQ(abgelehnt->status, 403);

  auto seite = b.get("/einrichtung");
  ASSERT_TRUE(seite);
  EXPECT_EQ(seite->status, 200);
  EXPECT_TRUE(enthaelt_text(seite, "<tr><th>Aktive Datenbank</th><td>" + ziel + "</td></tr>"));
  EXPECT_TRUE(enthaelt_text(seite, "<tr><th>Festgelegt durch</th><td>verzeichnis.ini</td></tr>"));
}

// A file of zero bytes is the exception to the rule that "neu" refuses an existing target: there
// is no content to overwrite, so it is filled with the schema.
TEST(Datenbankwahl, NeuInLeereDatei) {
  TestServer s;
  auto b = s.angemeldet();
  TempOrdner anderswo;
  const std::string ziel = anderswo / "leer.db";
  datei_schreiben(ziel, "");
  auto r = wechseln(b, "neu", ziel);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(DB_PATH(), ziel);
  // The full list, sorted by name, so a missing table fails as well as an extra one. A table added
  // to the schema has to be added here.
  EXPECT_EQ(tabellen(ziel),
            (std::vector<std::string>{"audit", "avv", "avv_verarbeitung", "benutzer", "einstellung",
                                      "historie", "mandant", "sqlite_sequence", "tom", "verarbeitung"}));
  ASSERT_EQ(benutzer_von(ziel).size(), 1u);
  EXPECT_TRUE(anmelden_ok(b, "admin", PW));
}

TEST(Datenbankwahl, OeffnenEinesAnderenRegisters) {
  TestServer s;
  auto b = s.angemeldet();
  TempOrdner anderswo;
  // The ending .sqlite3 is accepted too, although the refusal message speaks only of .db.
  const std::string ziel = anderswo / "buero.sqlite3";
  // The user is an administrator, which opening requires; without one the switch would be refused.
  register_db(ziel, "buero", "buero-pw-12");
  const BenutzerZeilen vorher = benutzer_von(ziel);

  auto r = wechseln(b, "oeffnen", ziel);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/login");
  EXPECT_EQ(DB_PATH(), ziel);
  EXPECT_EQ(gemerkter_pfad(), ziel);
  // Opening carries nobody over: the register's own users sign in.
  EXPECT_EQ(benutzer_von(ziel), vorher);
  EXPECT_FALSE(noch_angemeldet(b));
  auto alter_admin = s.browser();
  // The password still fits the old register, but sign-ins are now checked against the users of
  // the opened one.
  auto abgelehnt = alter_admin.post("/login", {{"name", "admin"}, {"passwort", PW}});
  ASSERT_TRUE(abgelehnt);
  EXPECT_EQ(abgelehnt->status, 403);
  EXPECT_TRUE(anmelden_ok(b, "buero", "buero-pw-12"));
}

TEST(Datenbankwahl, ZurueckZurStandarddateiEntferntDenEintrag) {
  TestServer s;
  const std::string standard = s.db_pfad();
  auto b = s.angemeldet();
  TempOrdner anderswo;
  const std::string ziel = anderswo / "neu.db";
  // The first switch creates the entry whose removal is tested below.
  ASSERT_EQ(wechseln(b, "neu", ziel)->status, 302);
  ASSERT_EQ(gemerkter_pfad(), ziel);
  // The switch ended the session. Without a new sign-in the next request would only be sent to the
  // login, which is a 302 as well, and the status check below could not tell the difference.
  ASSERT_TRUE(anmelden_ok(b, "admin", PW));

  auto r = wechseln(b, "oeffnen", "verzeichnis.db");  // relative to the program folder
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(DB_PATH(), standard);
  EXPECT_EQ(DB_QUELLE(), test::QUELLE_STANDARD_TEXT);
  // The path was the only entry, so going back to the default removes the whole file.
  EXPECT_FALSE(fs::exists(CONFIG_PATH())) << "kein leerer Abschnitt, keine leere Datei";
}

// The target gets the schema update even when it is refused for lack of an
// administrator; the active database stays active.
TEST(Datenbankwahl, OeffnenOhneAdminWirdAbgelehnt) {
  struct Fall {
    const char* name;
    std::function<void(const std::string&)> anlegen;
  };
  // None of these files has an administrator, but they start from different states: a full schema,
  // an older partial one, no tables at all, and no bytes at all.
  const std::vector<Fall> faelle = {
      {"nur ein Benutzer ohne Adminrecht",
       [](const std::string& p) { register_db(p, "m", "m-pw-1234", false); }},
      {"ältere Datei ohne Spalte benutzer in historie",
       [](const std::string& p) {
         // Besides the column in historie, mandant lacks vertreter and there is no benutzer table.
         // The update has to add all of these before the search for an administrator can run.
         auto con = db::Verbindung::oeffnen(p, false);
         con.skript(
             "CREATE TABLE mandant (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, created TEXT "
             "NOT "
             "NULL);"
             "CREATE TABLE historie (id INTEGER PRIMARY KEY AUTOINCREMENT, mandant_id INTEGER NOT NULL, "
             "verarbeitung_id INTEGER NOT NULL, aktion TEXT NOT NULL, zeitpunkt TEXT NOT NULL, snapshot TEXT "
             "NOT NULL);");
       }},
      {"SQLite-Datei ohne Tabellen",
       [](const std::string& p) { db::Verbindung::oeffnen(p, false).skript("VACUUM"); }},
      {"leere Datei", [](const std::string& p) { datei_schreiben(p, ""); }},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TestServer s;
    auto b = s.angemeldet();
    TempOrdner anderswo;
    const std::string ziel = anderswo / "ohne_admin.db";
    f.anlegen(ziel);
    auto r = wechseln(b, "oeffnen", ziel);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(enthaelt_text(r, std::string("<div class=\"err\">") + KEIN_ADMIN + "</div>"));
    EXPECT_EQ(feldwert(r->body, "pfad"), ziel);
    EXPECT_TRUE(art_gewaehlt(r, "oeffnen"));
    EXPECT_EQ(DB_PATH(), STANDARD_DB());
    EXPECT_FALSE(fs::exists(CONFIG_PATH()));
    EXPECT_TRUE(noch_angemeldet(b));
    // The two columns stand for the schema update. In the cases without tables they exist only
    // because the update created historie and mandant in the target.
    const auto h = spalten(ziel, "historie");
    EXPECT_NE(std::find(h.begin(), h.end(), "benutzer"), h.end());
    const auto m = spalten(ziel, "mandant");
    EXPECT_NE(std::find(m.begin(), m.end(), "vertreter"), m.end());
  }
}

TEST(Datenbankwahl, PfadMitAnfuehrungszeichenUndLeerzeichen) {
  TestServer s;
  auto b = s.angemeldet();
  TempOrdner anderswo;
  fs::create_directory(anderswo.pfad() / "Mein Ordner");
  const std::string ziel = anderswo / "Mein Ordner/Daten 2025.db";
  // Only the blanks, the tab and the quotes around the path are removed. The blanks inside "Mein
  // Ordner" and "Daten 2025.db" belong to the name and must survive, in the settings file as well.
  auto r = wechseln(b, "neu", "  \"" + ziel + "\"\t ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(DB_PATH(), ziel);
  EXPECT_EQ(gemerkter_pfad(), ziel);
  EXPECT_TRUE(fs::exists(ziel));
}

TEST(Datenbankwahl, RelativerPfadZumProgrammordner) {
  TestServer s;
  auto b = s.angemeldet();
  // The folder has to exist first, since a new database in a missing folder is refused.
  fs::create_directory(s.ordner().pfad() / "daten");
  // The path is resolved against the program folder and tidied: daten/../daten/neu.db becomes
  // daten/neu.db. The comparison below is one of strings, so an untidied path to the same file
  // would fail it.
  auto r = wechseln(b, "neu", "daten/../daten/neu.db");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(DB_PATH(), (s.ordner().pfad() / "daten" / "neu.db").string());
  EXPECT_TRUE(fs::exists(s.ordner().pfad() / "daten" / "neu.db"));
}

TEST(Datenbankwahl, NurFuerAdmins) {
  TestServer s;
  // With an administrator present the register is already set up, so the request without a session
  // is judged by the sign-in rules and not as part of a first set-up.
  s.benutzer_anlegen("admin", PW, true);
  TempOrdner anderswo;
  const std::string ziel = anderswo / "neu.db";

  auto niemand = s.browser();
  auto r = wechseln(niemand, "neu", ziel);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/login");

  // Signed in but without administrator rights: this gets a 403 and no redirect, since signing in
  // again would not help.
  auto mitarbeiter = s.angemeldet("mitarbeiter", "mitarbeiter-1", false);
  r = wechseln(mitarbeiter, "neu", ziel);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_TRUE(enthaelt_text(r, "Zugriff verweigert"));

  // Checked once after both attempts: neither may have created the target, switched to it or
  // remembered it.
  EXPECT_FALSE(fs::exists(ziel));
  EXPECT_EQ(DB_PATH(), STANDARD_DB());
  EXPECT_FALSE(fs::exists(CONFIG_PATH()));
}

TEST(Datenbankwahl, GetippterPfadVomAnderenRechner) {
  TestServer s;
  auto b = s.angemeldet();
  AndererRechner fremd(s.port());
  TempOrdner anderswo;
  const std::string ziel = anderswo / "neu.db";
  // Sends the administrator's cookie along with a request from another machine. A typed path is
  // accepted from there as well, so the session decides and not the place the request comes from.
  auto r = fremd.post("/einrichtung/datenbank", {{"art", "neu"}, {"pfad", ziel}}, cookie_kopf(b));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/login");
  EXPECT_EQ(DB_PATH(), ziel);
}

// A database error while the target is prepared: nothing switched, nothing
// remembered.
TEST(Datenbankwahl, FehlerBeimAnlegenDesSchemas) {
  TestServer s;
  auto b = s.angemeldet();
  TempOrdner anderswo;
  const std::string ziel = anderswo / "kaputt.db";
  {
    // Passes the validity check (its tables and columns are the program's
    // own, only fewer), but the schema set-up cannot create its index on a
    // column the table lacks.
    auto con = db::Verbindung::oeffnen(ziel, false);
    con.skript(
        "CREATE TABLE mandant (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE verarbeitung (id INTEGER)");
  }
  auto r = wechseln(b, "oeffnen", ziel);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The brackets hold SQLite's own text, which names the column that the index needs and the table
  // lacks.
  EXPECT_TRUE(enthaelt_text(r,
                            "<div class=\"err\">Die Datenbank konnte nicht angelegt/geöffnet werden (no such "
                            "column: mandant_id).</div>"))
      << entschaerft(r->body);
  EXPECT_EQ(feldwert(r->body, "pfad"), ziel);
  EXPECT_EQ(DB_PATH(), STANDARD_DB());
  EXPECT_FALSE(fs::exists(CONFIG_PATH()));
  EXPECT_TRUE(noch_angemeldet(b));
}

// Switching comes before remembering: when the settings file cannot be
// written, the target is already active for this run and says so.
TEST(Datenbankwahl, EinstellungsdateiNichtSchreibbar) {
  TestServer s;
  auto b = s.angemeldet();
  fs::create_directory(CONFIG_PATH());  // a folder where the file belongs
  TempOrdner anderswo;
  const std::string ziel = anderswo / "neu.db";
  auto r = wechseln(b, "neu", ziel);
  ASSERT_TRUE(r);
  // The form comes back with an error instead of the redirect, although the target is already in
  // use.
  EXPECT_EQ(r->status, 200);
  // Compared only up to the opening bracket; the reason that follows is left open.
  EXPECT_TRUE(enthaelt_text(r, "<div class=\"err\">Die Datenbank konnte nicht angelegt/geöffnet werden ("))
      << entschaerft(r->body);
  EXPECT_EQ(feldwert(r->body, "pfad"), ziel);
  EXPECT_TRUE(art_gewaehlt(r, "neu"));
  EXPECT_EQ(DB_PATH(), ziel);
  // The source is the choice made in this run and not verzeichnis.ini, because nothing could be
  // stored there. This is how a user can see that the switch will not outlast a restart.
  EXPECT_EQ(DB_QUELLE(), "in der Einrichtung gewählt");
  EXPECT_TRUE(enthaelt_text(r, "<tr><th>Festgelegt durch</th><td>in der Einrichtung gewählt</td></tr>"));
  // The administrators were carried over: choosing it again opens it.
  ASSERT_EQ(benutzer_von(ziel).size(), 1u);
  // Removes the empty folder, so the settings file can be written at its place.
  fs::remove(CONFIG_PATH());
  auto b2 = s.browser();
  ASSERT_TRUE(anmelden_ok(b2, "admin", PW));
  // This has to be "oeffnen": the target now exists with content, and "neu" would refuse it.
  // Choosing the file already in use still writes the entry that was missing.
  auto nochmal = wechseln(b2, "oeffnen", ziel);
  ASSERT_TRUE(nochmal);
  EXPECT_EQ(nochmal->status, 302);
  EXPECT_EQ(gemerkter_pfad(), ziel);
  EXPECT_EQ(DB_QUELLE(), "verzeichnis.ini");
}
