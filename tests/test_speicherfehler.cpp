// A save that fails on a database error (disk full, a lock held past the
// wait): every form of the product answers with the database-error text
// above the same form, everything typed still in it, the console gets its
// line, and nothing of the submission is stored.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/zeit.h"
#include "test_editor_hilfe.h"
#include "test_zweiter_prozess.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The one text links both ends of the test: stoerung() raises it inside the triggers, and the
// console line is searched for it. It goes into an SQL literal unescaped, so it must not contain a
// single quote.
const std::string VOLL = "database or disk is full";
// SQLite's words become German on the page.
const std::string FEHLERTEXT =
    "Die Datenbank konnte nicht gelesen oder geschrieben werden (das Laufwerk ist voll). Datei: ";

// From now on every write to the table fails as on a full disk.
void stoerung(TestServer& s, const std::string& tabelle) {
  // Ordinary triggers, not TEMP ones, are part of the database's schema, so they also fire for
  // writes the server makes over a connection of its own.
  auto con = s.db();
  // An SQLite trigger covers a single event, hence three per table, such as stoerung_avv_INSERT.
  // They fire per row: an UPDATE or DELETE that matches no row still succeeds. ABORT undoes just
  // the failing statement and leaves the transaction open, so earlier writes of the same save
  // vanish only if the server rolls back.
  for (const char* art : {"INSERT", "UPDATE", "DELETE"})
    con.skript("CREATE TRIGGER stoerung_" + tabelle + "_" + art + " BEFORE " + art + " ON " + tabelle +
               " BEGIN SELECT RAISE(ABORT, '" + VOLL + "'); END");
}

// Gives the first column of the first row as text, whether a count or a stored value. The marker
// for a missing row keeps "no row" distinct from an empty text when before and after are compared.
std::string zaehlen(TestServer& s, const std::string& sql) {
  auto con = s.db();
  auto z = con.eine(sql);
  return z ? z->text(0) : std::string("<keine Zeile>");
}

// The rows in faelle() fill these fields by position, so a new field in the middle shifts all of
// them.
struct Fall {
  std::string name;
  // Runs before the triggers exist, so it may write to the very table that fails later.
  std::function<void(TestServer&, Browser&)> vorbereiten;  // data the form works on
  std::string tabelle;                                    // whose writes fail
  std::string pfad;
  httplib::Params form;
  std::vector<std::string> im_formular;  // what must stand in the form again (HTML as sent)
  std::string zustand;                   // a query over what the save would have changed
};

// The paths and inserts of the cases address this company as number 1, which relies on a fresh
// database for each case.
void firma(TestServer& s, Browser&) { mandant_anlegen(s, "Muster GmbH"); }

// The old value "Alt" differs from what the forms send, so a save that slipped through would show
// in the case's query.
void mit_eintrag(TestServer& s, Browser& b) {
  firma(s, b);
  verarbeitung_anlegen(s, 1, {{"nr", "V-001"}, {"bezeichnung", "Alt"}});
}

void mit_audit(TestServer& s, Browser& b) {
  firma(s, b);
  auto con = s.db();
  con.ausfuehren("INSERT INTO audit (mandant_id, datum, art, pruefer, ergebnis, created) VALUES (1, '2025-01-02', "
                 "'Internes Audit', 'Alt', 'Ohne Feststellungen', ?)",
                 {now_iso()});
  // The row must be committed for the server's connection to see it, and so that no open write
  // transaction stands in its way.
  con.commit();
}

void mit_vertrag(TestServer& s, Browser& b) {
  mit_eintrag(s, b);
  auto con = s.db();
  con.ausfuehren("INSERT INTO avv (mandant_id, dienstleister, created) VALUES (1, 'Alt', ?)", {now_iso()});
  con.commit();
}

// Creating a user and resetting a password share one path; that this name already exists makes the
// case a reset.
void mit_benutzer(TestServer& s, Browser&) { s.benutzer_anlegen("m.huber", "alt-passwort", false); }

// The umlauts stand at the very end, so a text that was cut short or came back in another encoding
// no longer matches.
const std::string LANG = std::string(3000, 'x') + " Feststellung mit Umlauten äöü";

// New records are checked by a count, edits by the stored value. No case expects a password back
// in the form, only the fields around it.
std::vector<Fall> faelle() {
  return {
      {"neue Tätigkeit", firma, "verarbeitung", "/mandant/1/neu",
       {{"bezeichnung", "Kundenverwaltung"}, {"zweck", "Angebote & Rechnungen"}, {"letzte_pruefung", "2025-03-01"}},
       {"value=\"Kundenverwaltung\"", ">Angebote &amp; Rechnungen</textarea>", "value=\"2025-03-01\""},
       "SELECT count(*) FROM verarbeitung"},
      // The row is written, its history entry fails: both are rolled back.
      {"Tätigkeit bearbeiten, Historie scheitert", mit_eintrag, "historie", "/v/1/bearbeiten",
       {{"nr", "V-001"}, {"bezeichnung", "Neu getippt"}, {"zweck", "Neuer Zweck"}},
       {"value=\"Neu getippt\"", ">Neuer Zweck</textarea>"},
       "SELECT bezeichnung || '|' || zweck FROM verarbeitung"},
      {"TOMs", firma, "tom", "/toms",
       {{"massnahme", "Firewall und aktueller Virenschutz"}, {"erg_zutritt", "Tresor im Keller"}},
       {"value=\"Firewall und aktueller Virenschutz\" checked>", ">Tresor im Keller</textarea>"},
       "SELECT count(*) FROM tom"},
      {"neues Audit", firma, "audit", "/audits",
       {{"datum", "2025-04-05"},
        {"art", "Externes Audit"},
        {"pruefer", "Frau Prüferin"},
        {"ergebnis", "Ohne Feststellungen"},
        {"feststellungen", LANG}},
       {"value=\"2025-04-05\"", "value=\"Frau Prüferin\"", ">" + LANG + "</textarea>",
        "<option value=\"Externes Audit\" selected>"},
       "SELECT count(*) FROM audit"},
      {"Audit bearbeiten", mit_audit, "audit", "/audits/1",
       {{"datum", "2025-01-02"}, {"art", "Internes Audit"}, {"pruefer", "Neuer Prüfer"}, {"ergebnis", "Ohne Feststellungen"}},
       {"value=\"Neuer Prüfer\""},
       "SELECT pruefer FROM audit"},
      {"neuer AV-Vertrag", mit_eintrag, "avv", "/av-vertraege",
       {{"dienstleister", "IT Huber"}, {"ablage", "\\\\server\\vertraege\\huber.pdf"}, {"verarbeitung", "1"}},
       {"value=\"IT Huber\"", "value=\"\\\\server\\vertraege\\huber.pdf\"", "value=\"1\" checked"},
       "SELECT count(*) FROM avv"},
      {"AV-Vertrag bearbeiten", mit_vertrag, "avv", "/av-vertraege/1",
       {{"dienstleister", "Neuer Dienstleister"}, {"status", "Aktiv"}},
       {"value=\"Neuer Dienstleister\""},
       "SELECT dienstleister FROM avv"},
      {"Stammdaten des Unternehmens", firma, "mandant", "/mandant/1/bearbeiten",
       {{"name", "Muster & Söhne GmbH"}, {"anschrift", "Hauptstraße 9, 1010 Wien"}, {"kontakt", "office@muster.at"}},
       {"value=\"Muster &amp; Söhne GmbH\"", "value=\"Hauptstraße 9, 1010 Wien\"", "value=\"office@muster.at\"",
        "id=\"stammdaten\" open"},
       "SELECT name || '|' || anschrift FROM mandant"},
      {"Unternehmen anlegen", [](TestServer&, Browser&) {}, "mandant", "/mandant/neu",
       {{"name", "Erste Firma"}, {"rolle", "Auftragsverarbeiter"}},
       {"value=\"Erste Firma\"", "<option value=\"Auftragsverarbeiter\" selected>"},
       "SELECT count(*) FROM mandant"},
      {"Benutzer anlegen", [](TestServer&, Browser&) {}, "benutzer", "/einrichtung/benutzer",
       {{"name", "neue.kollegin"}, {"admin", "1"}, {"passwort", "geheim-5678"}, {"passwort2", "geheim-5678"}},
       {"value=\"neue.kollegin\"", "name=\"admin\" value=\"1\" checked>"},
       "SELECT count(*) FROM benutzer"},
      {"Passwort zurücksetzen", mit_benutzer, "benutzer", "/einrichtung/benutzer",
       {{"name", "m.huber"}, {"passwort", "geheim-5678"}, {"passwort2", "geheim-5678"}},
       {"value=\"m.huber\" readonly>"},
       "SELECT count(*) FROM benutzer WHERE name = 'm.huber' AND pw_hash LIKE '%$1000$%'"},
      {"eigenes Passwort", [](TestServer&, Browser&) {}, "benutzer", "/passwort",
       {{"alt", "geheim123"}, {"neu", "ganz-neues-pw"}, {"neu2", "ganz-neues-pw"}},
       {"action=\"/passwort\""},
       "SELECT pw_hash LIKE '%$1000$%' FROM benutzer WHERE name = 'admin'"},
  };
}

}  // namespace

TEST(Speicherfehler, JedesFormularZeigtFehlerUndBehaeltDieEingaben) {
  for (const auto& f : faelle()) {
    SCOPED_TRACE(f.name);
    // A new server for each case: numbering starts afresh and the triggers of the case before are
    // gone.
    TestServer s;
    auto b = s.angemeldet();
    f.vorbereiten(s, b);
    const std::string vorher = zaehlen(s, f.zustand);
    // Only after the sign-in and the preparation: mit_audit, for example, inserts into the same
    // table that is blocked here.
    stoerung(s, f.tabelle);

    // The capture is closed before the first ASSERT. An ASSERT leaves the function at once, and a
    // capture left open would make the next CaptureStderr abort the program.
    testing::internal::CaptureStderr();
    auto r = b.post(f.pfad, f.form);
    const std::string konsole = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_TRUE(enthaelt(r->body, "<div class=\"err")) << r->body;
    // The page is decoded first, because the path may contain characters that HTML escapes.
    EXPECT_TRUE(enthaelt(html_entschluesseln(r->body), FEHLERTEXT + s.db_pfad())) << r->body;
    // The form itself, not the bare error page.
    EXPECT_FALSE(enthaelt(r->body, "<title>Datenbankfehler</title>"));
    EXPECT_TRUE(enthaelt(r->body, "<form method=\"post\"")) << r->body;
    // Compared with the raw page on purpose: "Angebote & Rechnungen" has to come back as "Angebote
    // &amp; Rechnungen".
    for (const auto& teil : f.im_formular) EXPECT_TRUE(enthaelt(r->body, teil)) << teil << "\n" << r->body;
    EXPECT_TRUE(enthaelt(konsole, "Datenbankfehler: " + VOLL)) << konsole;
    EXPECT_EQ(zaehlen(s, f.zustand), vorher);
  }
}

// The real cause named by the error text: another program holds the write
// lock past the wait. The form comes back with the input, and once the lock
// is gone the same submission saves.
TEST(Speicherfehler, SperreEinesAnderenProgrammsBehaeltDieEingaben) {
  // BEGIN IMMEDIATE takes the write lock without writing anything, and with no COMMIT it lasts as
  // long as the process's connection.
  ZweiterProzess sync_programm([](const std::string& pfad) { return sql_im_kind(pfad, "BEGIN IMMEDIATE;"); });
  Register reg;
  auto vid = verarbeitung_anlegen(reg.s, reg.mid, {{"nr", "V-001"}, {"bezeichnung", "Alt"}});
  auto seite = reg.b.get(v_pfad(vid, "bearbeiten"));
  ASSERT_TRUE(seite);
  auto form = formular_von(seite->body, {{"bezeichnung", "Während der Sperre getippt"}, {"zweck", "Zweck äöü"}});
  // The lock comes only now, since creating the entry above needs to write itself.
  ASSERT_TRUE(sync_programm.ausfuehren(reg.s.db_pfad()));

  auto r = reg.b.post(v_pfad(vid, "bearbeiten"), form);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_TRUE(enthaelt(r->body, "(die Datei ist gerade von einem anderen Programm gesperrt). Datei: "))
      << r->body;
  EXPECT_FALSE(enthaelt(r->body, "database is locked")) << r->body;
  EXPECT_EQ(feldwert(r->body, "bezeichnung"), "Während der Sperre getippt");
  EXPECT_EQ(feldwert(r->body, "zweck"), "Zweck äöü");
  // Reading works although the lock is still held: BEGIN IMMEDIATE shuts out other writers, not
  // readers.
  EXPECT_EQ(zeile_lesen(reg.s, vid)->at("bezeichnung"), "Alt");

  // The end of the process releases its file locks, and its open transaction is never committed.
  sync_programm.toeten();
  // Built from the error answer, not from the first page, so it also proves that the returned form
  // is complete enough to be sent again.
  auto nochmal = reg.b.post(v_pfad(vid, "bearbeiten"), formular_von(r->body));
  ASSERT_TRUE(nochmal);
  EXPECT_EQ(nochmal->status, 302) << nochmal->body;
  EXPECT_EQ(zeile_lesen(reg.s, vid)->at("bezeichnung"), "Während der Sperre getippt");
}
