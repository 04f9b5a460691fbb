// The company over real HTTP: welcome page, creating the one company, saving
// its master data, the company page and its activity list, error pages.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/datum.h"
#include "hilfe/testserver.h"
#include "platform/zeit.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// COUNT(*) returns a row even for an empty table, so the result can be used without a check.
std::int64_t anzahl_mandanten(const TestServer& s) {
  auto con = s.db();
  return con.eine("SELECT COUNT(*) AS n FROM mandant")->zahl("n");
}

// A company written directly into the database; returns its id.
std::int64_t mandant_einfuegen(const TestServer& s, const std::string& name,
                               const std::string& rolle = "Verantwortlicher") {
  // The id is read on the same connection right after the INSERT. The commit has to follow before
  // the connection goes out of scope, so that the server and the other helpers, which open their
  // own connections, find the row.
  auto con = s.db();
  con.ausfuehren("INSERT INTO mandant (name, rolle, created) VALUES (?, ?, '2025-01-01T00:00:00')", {name, rolle});
  auto id = con.letzte_id();
  con.commit();
  return id;
}

// An activity written directly into the database; fields not given stay empty.
std::int64_t eintrag_einfuegen(const TestServer& s, std::int64_t mid,
                               const std::map<std::string, std::string>& felder) {
  // Column list, placeholders and values must grow in step. The date is a literal and takes no
  // value, so werte starts with the company id alone. With nr and bezeichnung given, the columns
  // become "mandant_id, updated, bezeichnung, nr" (the map sorts its keys), the placeholders "?,
  // '2025-01-01T00:00:00', ?, ?", and three values are bound.
  std::string spalten = "mandant_id, updated";
  std::string fragen = "?, '2025-01-01T00:00:00'";
  std::vector<db::Param> werte = {mid};
  for (const auto& [k, v] : felder) {
    spalten += ", " + k;  // test constants only
    fragen += ", ?";
    werte.emplace_back(v);
  }
  auto con = s.db();
  con.ausfuehren("INSERT INTO verarbeitung (" + spalten + ") VALUES (" + fragen + ")", werte);
  auto id = con.letzte_id();
  con.commit();
  return id;
}

// Reads the whole row as text by column name, which lets a test compare a company before and after
// a request in one step. An id that does not exist gives an empty map, and a column looked up with
// [] in it then reads as "".
std::map<std::string, std::string> mandant_zeile(const TestServer& s, std::int64_t mid) {
  auto con = s.db();
  auto z = con.eine("SELECT * FROM mandant WHERE id = ?", {mid});
  std::map<std::string, std::string> r;
  if (!z) return r;
  for (size_t i = 0; i < z->groesse(); ++i) r[z->namen()[i]] = z->text(i);
  return r;
}

// ASSERT macros only work in functions returning void, so a failed connection is reported through
// a placeholder text that contains nothing the tests look for. A wrong status is recorded as a
// failure, but the body is still returned and the calling test goes on.
std::string seite_holen(Browser& b, const std::string& pfad) {
  auto r = b.get(pfad);
  if (!r) return "<keine Antwort>";
  EXPECT_EQ(r->status, 200) << pfad;
  return r->body;
}

}  // namespace

// Follows the start page through its two states: without a company it answers with the creation
// form itself, and once one exists it only redirects there.
TEST(Mandant, WillkommenAnlegenUndDanachUmleiten) {
  TestServer s;
  auto b = s.angemeldet();
  auto r = b.get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("<title>Taverdo</title>"), std::string::npos);
  EXPECT_NE(r->body.find("Willkommen"), std::string::npos);
  EXPECT_NE(r->body.find("Zuerst das Unternehmen erfassen, für das dieses Verzeichnis geführt wird. Ist es "
                         "Auftragsverarbeiter, gilt Art. 30 Abs. 2 DSGVO, sonst Abs. 1."),
            std::string::npos);
  EXPECT_NE(r->body.find("action=\"/mandant/neu\""), std::string::npos);
  // The form offers Verantwortlicher preselected, the same role that a missing or unknown value
  // falls back to when the form is posted.
  EXPECT_NE(r->body.find("<option value=\"Verantwortlicher\" selected>"), std::string::npos);

  r = b.post("/mandant/neu", {{"name", "Muster GmbH"}, {"rolle", "Auftragsverarbeiter"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  // The database is fresh, so the first company gets id 1.
  EXPECT_EQ(r->get_header_value("Location"), "/mandant/1");

  r = b.get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/mandant/1");

  // Another tab posts the creation form again: still one company, unchanged.
  r = b.post("/mandant/neu", {{"name", "Zweite AG"}, {"rolle", "Verantwortlicher"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/mandant/1");
  EXPECT_EQ(anzahl_mandanten(s), 1);
  auto m = mandant_zeile(s, 1);
  EXPECT_EQ(m["name"], "Muster GmbH");
  EXPECT_EQ(m["rolle"], "Auftragsverarbeiter");
  // The creation form sent only name and role; the remaining master data is stored as empty text.
  EXPECT_EQ(m["anschrift"], "");
  EXPECT_EQ(m["kontakt"], "");
  // The form is YYYY-MM-DDThh:mm:ss: ten characters of date, the T at index 10 and eight of time
  // make 19.
  EXPECT_EQ(m["created"].size(), 19u);
  EXPECT_EQ(m["created"][10], 'T');
}

// The start page must find the company by looking for the lowest id present, not by assuming
// number 1.
TEST(Mandant, UmleitungZumUnternehmenMitNiedrigsterId) {
  TestServer s;
  {
    // An earlier company was deleted: the next one is not number 1.
    auto con = s.db();
    // This row takes id 1. Deleting it does not free the number, so the company created over HTTP
    // below becomes number 2.
    con.ausfuehren("INSERT INTO mandant (name, created) VALUES ('Alt', '2025-01-01T00:00:00')");
    con.ausfuehren("DELETE FROM mandant");
    con.commit();
  }
  auto b = s.angemeldet();
  auto r = b.post("/mandant/neu", {{"name", "Neu"}, {"rolle", "Verantwortlicher"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Location"), "/mandant/2");
  // Written directly, because the form does not create a second company. It gets a higher id, so
  // the start page still has to lead to number 2.
  mandant_einfuegen(s, "Weitere");
  r = b.get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Location"), "/mandant/2");
}

// A refusal answers 302 just as a success does and shows no message. Only the target "/" instead
// of a company page and the unchanged row count tell them apart.
TEST(Mandant, LeererNameWirdStillAbgelehnt) {
  TestServer s;
  auto b = s.angemeldet();
  // The second and third names consist of whitespace alone and are empty once trimmed. One server
  // serves the whole loop, since a refused name leaves nothing behind for the next round.
  for (const std::string name : {"", "   ", "\t \r\n "}) {
    auto r = b.post("/mandant/neu", {{"name", name}, {"rolle", "Verantwortlicher"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "/") << "[" << name << "]";
    EXPECT_EQ(anzahl_mandanten(s), 0);
  }
  // No name field at all.
  auto r = b.post("/mandant/neu", {{"rolle", "Verantwortlicher"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  EXPECT_EQ(anzahl_mandanten(s), 0);
}

// The name is trimmed before it is stored, the role is not: it has to match exactly, so "
// Auftragsverarbeiter" with a leading blank ends up as Verantwortlicher.
TEST(Mandant, RolleBeimAnlegen) {
  struct Fall {
    const char* gesendet;  // nullptr: field missing
    const char* gespeichert;
  };
  const Fall faelle[] = {
      {"Auftragsverarbeiter", "Auftragsverarbeiter"},
      {"Verantwortlicher", "Verantwortlicher"},
      {"Chef", "Verantwortlicher"},
      {"auftragsverarbeiter", "Verantwortlicher"},
      {" Auftragsverarbeiter", "Verantwortlicher"},
      {"", "Verantwortlicher"},
      {nullptr, "Verantwortlicher"},
  };
  // Each case needs its own server: once a company exists, another post to the creation form
  // changes nothing and the role of the first case would stay.
  for (const auto& f : faelle) {
    TestServer s;
    auto b = s.angemeldet();
    httplib::Params p = {{"name", "  Firma  "}};
    // A field that is sent empty and a field that is not sent at all are different requests, so
    // nullptr adds no parameter.
    if (f.gesendet) p.emplace("rolle", f.gesendet);
    auto r = b.post("/mandant/neu", p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    auto m = mandant_zeile(s, 1);
    EXPECT_EQ(m["name"], "Firma");
    EXPECT_EQ(m["rolle"], f.gespeichert) << (f.gesendet ? f.gesendet : "(fehlt)");
  }
}

// Trimming takes blanks, tabs and line breaks off both ends and leaves the inside alone, as the
// address with its inner blanks shows. A field of blanks only is stored as "".
TEST(Mandant, StammdatenSpeichernTrimmtJedesFeld) {
  TestServer s;
  auto mid = mandant_einfuegen(s, "Alt");
  auto b = s.angemeldet();
  auto r = b.post("/mandant/" + std::to_string(mid) + "/bearbeiten",
                  {{"name", "  Neu GmbH \t"},
                   {"rolle", "Auftragsverarbeiter"},
                   {"anschrift", "\n Hauptstraße 1, 1010 Wien  "},
                   {"kontakt", "  Maria, office@example.at "},
                   {"dsb", " Dr. DSB\r\n"},
                   {"vertreter", "   "}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), "/mandant/" + std::to_string(mid));
  auto m = mandant_zeile(s, mid);
  EXPECT_EQ(m["name"], "Neu GmbH");
  EXPECT_EQ(m["rolle"], "Auftragsverarbeiter");
  EXPECT_EQ(m["anschrift"], "Hauptstraße 1, 1010 Wien");
  EXPECT_EQ(m["kontakt"], "Maria, office@example.at");
  EXPECT_EQ(m["dsb"], "Dr. DSB");
  EXPECT_EQ(m["vertreter"], "");

  // A forged role falls back; fields left out of the form count as empty.
  r = b.post("/mandant/" + std::to_string(mid) + "/bearbeiten", {{"name", "Neu GmbH"}, {"rolle", "Admin"}});
  ASSERT_TRUE(r);
  // The map is a copy of the row, so it has to be read again after the second post. The fields
  // checked below were filled by the first one; finding them empty proves that a missing field
  // overwrites the stored value and does not keep it.
  m = mandant_zeile(s, mid);
  EXPECT_EQ(m["rolle"], "Verantwortlicher");
  EXPECT_EQ(m["anschrift"], "");
  EXPECT_EQ(m["kontakt"], "");
  EXPECT_EQ(m["dsb"], "");
}

// An empty name discards the entire form, not just the name: neither the new role nor the new
// address may arrive. Unlike a refused creation, the redirect goes back to the page of the
// company.
TEST(Mandant, LeererNameBeimSpeichernBehaeltAllesGespeicherte) {
  TestServer s;
  auto mid = mandant_einfuegen(s, "Bestand KG");
  {
    auto con = s.db();
    con.ausfuehren("UPDATE mandant SET anschrift = 'Gasse 2', kontakt = 'Tel' WHERE id = ?", {mid});
    con.commit();
  }
  // Taken after the UPDATE above, so the comparison covers the filled address and contact as well.
  auto vorher = mandant_zeile(s, mid);
  auto b = s.angemeldet();
  for (const std::string name : {"", "  \t"}) {
    auto r = b.post("/mandant/" + std::to_string(mid) + "/bearbeiten",
                    {{"name", name}, {"rolle", "Auftragsverarbeiter"}, {"anschrift", "Anders"}, {"kontakt", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "/mandant/" + std::to_string(mid));
    EXPECT_EQ(mandant_zeile(s, mid), vorher);
  }
}

// The warning, the opened card and the missing tick on step 1 must agree, so each case checks all
// three.
TEST(Mandant, StammdatenLueckenUndAufgeklappteKarte) {
  struct Fall {
    const char* rolle;
    const char* anschrift;
    const char* kontakt;
    const char* erwartet;  // nullptr: complete
  };
  // The role decides which paragraph is cited: Abs. 1 for a Verantwortlicher, Abs. 2 for an
  // Auftragsverarbeiter. A contact of two blanks counts as missing; it can be stored here because
  // the direct UPDATE goes past the trimming of the form.
  const Fall faelle[] = {
      {"Verantwortlicher", "", "", "es fehlen: Anschrift, Kontaktdaten (Art. 30 Abs. 1 lit. a)."},
      {"Auftragsverarbeiter", "", "", "es fehlen: Anschrift, Kontaktdaten (Art. 30 Abs. 2 lit. a)."},
      {"Verantwortlicher", "Gasse 1", "  ", "es fehlen: Kontaktdaten (Art. 30 Abs. 1 lit. a)."},
      {"Auftragsverarbeiter", "", "Tel", "es fehlen: Anschrift (Art. 30 Abs. 2 lit. a)."},
      {"Verantwortlicher", "Gasse 1", "Tel", nullptr},
  };
  for (const auto& f : faelle) {
    TestServer s;
    auto mid = mandant_einfuegen(s, "Firma", f.rolle);
    {
      auto con = s.db();
      con.ausfuehren("UPDATE mandant SET anschrift = ?, kontakt = ? WHERE id = ?", {f.anschrift, f.kontakt, mid});
      con.commit();
    }
    auto b = s.angemeldet();
    auto body = seite_holen(b, "/mandant/" + std::to_string(mid));
    // The open attribute of the card is what unfolds it. The closing bracket is part of the
    // search, so the closed form, id="stammdaten">, does not match.
    const bool offen = body.find("id=\"stammdaten\" open>") != std::string::npos;
    if (f.erwartet) {
      EXPECT_NE(body.find(std::string("Stammdaten unvollständig – ") + f.erwartet), std::string::npos)
          << f.rolle << " " << f.erwartet;
      EXPECT_TRUE(offen);
      EXPECT_EQ(body.find("<b>✔ 1. Stammdaten</b>"), std::string::npos);
    } else {
      EXPECT_EQ(body.find("Stammdaten unvollständig"), std::string::npos);
      EXPECT_FALSE(offen);
      EXPECT_NE(body.find("id=\"stammdaten\">"), std::string::npos);
      EXPECT_NE(body.find("<b>✔ 1. Stammdaten</b>"), std::string::npos);
    }
  }
}

// Neither form accepts a blank name, so the row is written directly. The list of gaps has a fixed
// order with the name first, then address and contact data.
TEST(Mandant, FehlenderNameInAlterDatenbankStehtVorn) {
  TestServer s;
  auto mid = mandant_einfuegen(s, " ");
  auto b = s.angemeldet();
  auto body = seite_holen(b, "/mandant/" + std::to_string(mid));
  EXPECT_NE(body.find("Stammdaten unvollständig – es fehlen: Name, Anschrift, Kontaktdaten (Art. 30 Abs. 1 lit. a)."),
            std::string::npos);
}

// A company without activities gets the hint and the button for examples in place of the table.
// The role shows up twice, as the badge in the heading and as the selected option in the master
// data form.
TEST(Mandant, SeiteOhneVerarbeitungen) {
  TestServer s;
  auto mid = mandant_einfuegen(s, "Leer GmbH", "Auftragsverarbeiter");
  auto b = s.angemeldet();
  auto body = seite_holen(b, "/mandant/" + std::to_string(mid));
  EXPECT_NE(body.find("<title>Leer GmbH</title>"), std::string::npos);
  EXPECT_NE(body.find("<h1>Leer GmbH <span class=\"badge\">Auftragsverarbeiter</span></h1>"), std::string::npos);
  EXPECT_NE(body.find("<option value=\"Auftragsverarbeiter\" selected>"), std::string::npos);
  EXPECT_NE(body.find("Noch keine Verarbeitungstätigkeiten erfasst."), std::string::npos);
  EXPECT_EQ(body.find("<table"), std::string::npos);
  // 0 of 0 is not done.
  EXPECT_NE(body.find("<b>3. Verarbeitungen</b><br>0 von 0 vollständig"), std::string::npos);
  EXPECT_NE(body.find("Typische Beispieleinträge anlegen"), std::string::npos);
  EXPECT_NE(body.find("action=\"/mandant/" + std::to_string(mid) + "/starter\""), std::string::npos);
  EXPECT_NE(body.find("title=\"Richtwerte – müssen an den Kunden angepasst werden\""), std::string::npos);
  EXPECT_NE(body.find("href=\"/mandant/" + std::to_string(mid) + "/neu\""), std::string::npos);
  EXPECT_NE(body.find("href=\"/mandant/" + std::to_string(mid) + "/druck\" target=\"_blank\""), std::string::npos);
  EXPECT_NE(body.find("<b>5. Audit</b><br>noch keines erfasst"), std::string::npos);
  // The list of open points is left out entirely when there is no activity it could report on.
  EXPECT_EQ(body.find("Offene Punkte vor der Weitergabe"), std::string::npos);
}

// The rows are inserted in another order than the expected one, so a list that merely follows the
// ids fails.
TEST(Mandant, VerarbeitungslisteReihenfolgeKuerzungUndDatum) {
  TestServer s;
  auto mid = mandant_einfuegen(s, "Firma");
  // The names give the length in characters, not bytes: rg75 has 75 characters but 80 bytes in
  // UTF-8, because its five umlauts take two bytes each. A text of 75 characters is shown whole,
  // one more and it is shortened.
  const std::string rg75 = "Art. 6 Abs. 1 lit. b DSGVO für Verträge und Kündigungen, lit. c für Prüfung";
  const std::string rg76 = "Art. 6 Abs. 1 lit. b DSGVO für Verträge und Kündigungen, lit. c für Prüfunge";
  auto v101 = eintrag_einfuegen(s, mid, {{"nr", "V-101"}, {"bezeichnung", "Hunderteins"}, {"rechtsgrundlage", rg75},
                                         {"status", "Entwurf"}, {"letzte_pruefung", "2025-02-03"}});
  auto v1000 = eintrag_einfuegen(s, mid, {{"nr", "V-1000"}, {"bezeichnung", "Tausend"}, {"rechtsgrundlage", rg76},
                                          {"status", "Entwurf"}, {"besondere", "Ja"}, {"dsfa", "Prüfen"}});
  auto zweite101 = eintrag_einfuegen(s, mid, {{"nr", "V-101"}, {"bezeichnung", "Hunderteins zwei"}});
  auto ohne_nr = eintrag_einfuegen(s, mid, {{"bezeichnung", "Ohne Nummer"}});
  // Another company's activity never shows up.
  auto fremd = mandant_einfuegen(s, "Fremd");
  eintrag_einfuegen(s, fremd, {{"nr", "V-001"}, {"bezeichnung", "Fremde Tätigkeit"}});

  auto b = s.angemeldet();
  auto body = seite_holen(b, "/mandant/" + std::to_string(mid));
  EXPECT_EQ(body.find("Fremde Tätigkeit"), std::string::npos);
  // The edit link carries the id of the activity and stands once per table row, so its position in
  // the page tells the order of the rows.
  auto pos = [&](std::int64_t vid) { return body.find("<a href=\"/v/" + std::to_string(vid) + "/bearbeiten\">"); };
  // These have to be fatal: npos is the largest size_t, so for a missing last row the order checks
  // below would hold by accident.
  ASSERT_NE(pos(ohne_nr), std::string::npos);
  ASSERT_NE(pos(v1000), std::string::npos);
  ASSERT_NE(pos(v101), std::string::npos);
  ASSERT_NE(pos(zweite101), std::string::npos);
  // Numbers are ordered as text. The empty one comes first; "V-1000" and "V-101" agree up to
  // "V-10", and then '0' sorts before '1', so V-1000 stands above V-101. The two rows with the
  // same number follow in the order of their ids.
  EXPECT_LT(pos(ohne_nr), pos(v1000));
  EXPECT_LT(pos(v1000), pos(v101));
  EXPECT_LT(pos(v101), pos(zweite101));

  // The closing tag matters here: rg75 is the beginning of rg76, so without it a longer text would
  // match too.
  EXPECT_NE(body.find("<td>" + rg75 + "</td>"), std::string::npos);
  // The full text may not appear anywhere in the page, not even in an attribute. What remains of
  // it are the first 63 characters, up to a word border, and three dots.
  EXPECT_EQ(body.find(rg76), std::string::npos);
  EXPECT_NE(body.find("<td>Art. 6 Abs. 1 lit. b DSGVO für Verträge und Kündigungen, lit. c...</td>"),
            std::string::npos);

  // The table shows the stored ISO date, unlike the audit step, which shows it in the German form.
  // An activity never checked gets an en dash.
  EXPECT_NE(body.find("<td>2025-02-03</td>"), std::string::npos);
  EXPECT_NE(body.find("<td>–</td>"), std::string::npos);
  // These are the cells for besondere, dsfa and status of V-1000. The match includes the line
  // break and six blanks between the cells, so a change to the indentation of the template fails
  // here too.
  EXPECT_NE(body.find("<td>Ja</td>\n      <td>Prüfen</td>\n      <td>Entwurf</td>"), std::string::npos);

  for (auto vid : {v101, v1000}) {
    std::string id = std::to_string(vid);
    EXPECT_NE(body.find("action=\"/v/" + id + "/geprueft\""), std::string::npos);
    EXPECT_NE(body.find("href=\"/v/" + id + "/historie\""), std::string::npos);
  }
  EXPECT_NE(body.find("title=\"Heute als geprüft markieren\">✔ geprüft</button>"), std::string::npos);
  EXPECT_NE(body.find("„Fällig“: aktive Einträge, die älter als 365 Tage geprüft wurden oder nie geprüft sind."),
            std::string::npos);
  EXPECT_EQ(body.find("Noch keine Verarbeitungstätigkeiten erfasst."), std::string::npos);
  // The text stops at the bracket because the number is covered by the test of the starter button.
  EXPECT_NE(body.find("Weitere Beispieleinträge ergänzen ("), std::string::npos);
}

// Whatever does not name an existing company answers 404: no number, an unknown or negative one, a
// number with a trailing letter, and one far beyond 64 bits, which must neither wrap around nor
// cause a server error.
TEST(Mandant, UngueltigeAdressenUndMethoden) {
  TestServer s;
  mandant_einfuegen(s, "Firma");
  auto b = s.angemeldet();
  for (const std::string pfad : {"/mandant/abc", "/mandant/999", "/mandant/-1", "/mandant/1x",
                                 "/mandant/99999999999999999999999"}) {
    auto r = b.get(pfad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << pfad;
    EXPECT_NE(r->body.find("Nicht gefunden"), std::string::npos) << pfad;
  }
  auto r = b.post("/mandant/999/bearbeiten", {{"name", "X"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  // The refused post must not have landed on the only company there is.
  EXPECT_EQ(mandant_zeile(s, 1)["name"], "Firma");
  // Both addresses exist for POST only, so GET answers 405 and not 404. For /mandant/neu this also
  // shows that "neu" is not taken for a malformed company id.
  for (const std::string pfad : {"/mandant/neu", "/mandant/1/bearbeiten"}) {
    r = b.get(pfad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 405) << pfad;
    EXPECT_NE(r->body.find("Nicht erlaubt"), std::string::npos) << pfad;
  }
}

// Text is stored as typed and escaped only when it is written into a page. Escaping on the way in
// as well would turn & into &amp;amp; on display.
TEST(Mandant, SonderzeichenKommenEscaptUndUnversehrtZurueck) {
  TestServer s;
  auto b = s.angemeldet();
  const std::string name = "Müller & Söhne <b>\"Grüß\"</b> 'Ä'";
  const std::string anschrift = "Straße <1> & \"Hof\" 'ß'";
  const std::string dsb = "Dr. Öztürk <dsb@x.at> & Co";
  auto r = b.post("/mandant/neu", {{"name", name}, {"rolle", "Verantwortlicher"}});
  ASSERT_TRUE(r);
  r = b.post("/mandant/1/bearbeiten", {{"name", name},
                                       {"rolle", "Verantwortlicher"},
                                       {"anschrift", anschrift},
                                       {"kontakt", "a&b"},
                                       {"dsb", dsb},
                                       {"vertreter", "<script>alert(1)</script>"}});
  ASSERT_TRUE(r);
  auto m = mandant_zeile(s, 1);
  EXPECT_EQ(m["name"], name);
  EXPECT_EQ(m["anschrift"], anschrift);
  EXPECT_EQ(m["dsb"], dsb);
  eintrag_einfuegen(s, 1, {{"nr", "<V&1>"}, {"bezeichnung", "Bäckerei \"<i>x</i>\""}, {"rechtsgrundlage", "a<b"}});

  auto body = seite_holen(b, "/mandant/1");
  const std::string name_esc = "Müller &amp; Söhne &lt;b&gt;&quot;Grüß&quot;&lt;/b&gt; &apos;Ä&apos;";
  // The name appears in the title, in the heading and in an attribute. In the attribute an
  // unescaped quote would end the value early.
  EXPECT_NE(body.find("<title>" + name_esc + "</title>"), std::string::npos);
  EXPECT_NE(body.find("<h1>" + name_esc + " <span"), std::string::npos);
  EXPECT_NE(body.find("value=\"" + name_esc + "\""), std::string::npos);
  EXPECT_NE(body.find("value=\"Straße &lt;1&gt; &amp; &quot;Hof&quot; &apos;ß&apos;\""), std::string::npos);
  EXPECT_NE(body.find("value=\"Dr. Öztürk &lt;dsb@x.at&gt; &amp; Co\""), std::string::npos);
  EXPECT_NE(body.find("value=\"a&amp;b\""), std::string::npos);
  EXPECT_NE(body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(body.find(">&lt;V&amp;1&gt;</td>"), std::string::npos);
  EXPECT_NE(body.find(">Bäckerei &quot;&lt;i&gt;x&lt;/i&gt;&quot;</a>"), std::string::npos);
  EXPECT_NE(body.find("<td>a&lt;b</td>"), std::string::npos);
  // Fragments that could only come from the values above. A bare <b> would not do, since the page
  // uses that tag itself for its steps, so the search includes the quote that follows it in the
  // name.
  for (const char* roh : {"<b>\"Gr", "<script>", "<i>x", "<dsb@", "<1>", "<V&1>"})
    EXPECT_EQ(body.find(roh), std::string::npos) << roh;
}

// Sets up three activities: one with almost nothing filled in, one complete, and one that differs
// from the complete one in its number, its name and the contract it is linked to.
TEST(Mandant, PruefungenJeVerarbeitungAufDerSeite) {
  TestServer s;
  auto mid = mandant_einfuegen(s, "Firma");
  {
    auto con = s.db();
    con.ausfuehren("UPDATE mandant SET anschrift = 'Gasse 1', kontakt = 'Tel' WHERE id = ?", {mid});
    con.commit();
  }
  // Only the name given: the seven mandatory labels and the open impact assessment.
  auto duenn = eintrag_einfuegen(s, mid, {{"nr", "V-001"}, {"bezeichnung", "Dünn"}, {"status", "Aktiv"},
                                          {"besondere", "Nein"}, {"dsfa", "Prüfen"}});
  // Filled so that no check has anything to report: toms holds a text of its own and not the
  // reference to the general TOMs, the last check is today, and the processor named here gets an
  // active contract below.
  std::map<std::string, std::string> voll = {{"nr", "V-002"},          {"bezeichnung", "Voll"},
                                             {"zweck", "z"},           {"betroffene", "b"},
                                             {"datenkategorien", "d"}, {"empfaenger", "e"},
                                             {"drittland", "keine"},   {"loeschfrist", "7 Jahre"},
                                             {"toms", "eigene"},       {"besondere", "Nein"},
                                             {"dsfa", "Nein"},         {"auftragsverarbeiter", "IT GmbH"},
                                             {"status", "Aktiv"},      {"letzte_pruefung", iso_tag(heute())}};
  auto mit_vertrag = eintrag_einfuegen(s, mid, voll);
  // The map is reused, so everything not overwritten stays equal and the one open point of the
  // third activity can only come from its terminated contract.
  voll["nr"] = "V-003";
  voll["bezeichnung"] = "Gekündigt verknüpft";
  auto gekuendigt = eintrag_einfuegen(s, mid, voll);
  {
    auto con = s.db();
    con.ausfuehren("INSERT INTO avv (mandant_id, dienstleister, status, created) VALUES (?, 'IT', 'Aktiv', 'x')",
                   {mid});
    // Has to be read before the next INSERT, which replaces the last id.
    auto aktiv = con.letzte_id();
    con.ausfuehren(
        "INSERT INTO avv (mandant_id, dienstleister, status, created) VALUES (?, 'Alt', 'Gekündigt', 'x')", {mid});
    auto alt = con.letzte_id();
    con.ausfuehren("INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)", {aktiv, mit_vertrag});
    con.ausfuehren("INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)", {alt, gekuendigt});
    con.commit();
  }
  auto b = s.angemeldet();
  auto body = seite_holen(b, "/mandant/" + std::to_string(mid));
  EXPECT_NE(body.find("<b>3. Verarbeitungen</b><br>1 von 3 vollständig"), std::string::npos);
  EXPECT_NE(body.find("<td>– <span class=\"badge warn\">fällig</span></td>"), std::string::npos);
  // The 8 are the seven mandatory fields left empty plus the unsettled dsfa. The overdue check is
  // shown by its own badge and does not count among them.
  EXPECT_NE(body.find("<span class=\"badge warn\">8 offen</span>"), std::string::npos);
  EXPECT_NE(body.find("<span class=\"badge warn\">1 offen</span>"), std::string::npos);
  EXPECT_NE(body.find("<span class=\"badge\">vollständig</span>"), std::string::npos);
  // The missing fields follow the order of PFLICHT_V, and the impact assessment comes after them.
  EXPECT_NE(body.find("<li><a href=\"/v/" + std::to_string(duenn) +
                      "/bearbeiten\">V-001 Dünn</a>: Zweck der Verarbeitung; Kategorien betroffener Personen; "
                      "Kategorien personenbezogener Daten; Kategorien von Empfängern; Übermittlung in Drittländer; "
                      "Löschfristen; Technische und organisatorische Maßnahmen (TOMs); Bedarf einer "
                      "Datenschutz-Folgenabschätzung noch nicht geklärt</li>"),
            std::string::npos);
  EXPECT_NE(body.find("/v/" + std::to_string(gekuendigt) +
                      "/bearbeiten\">V-003 Gekündigt verknüpft</a>: Auftragsverarbeiter: kein aktiver AV-Vertrag"),
            std::string::npos);
  // The colon is needed in the search: it follows the link only in the list of open points, while
  // the name itself also stands in the table.
  EXPECT_EQ(body.find("V-002 Voll</a>:"), std::string::npos);
}

// The page is fetched again after each change to the database, because the steps are worked out
// from what is stored at that moment.
TEST(Mandant, TomUndAuditStandAufDerSeite) {
  TestServer s;
  auto mid = mandant_einfuegen(s, "Firma");
  // The reference text triggers the warning even though the activity is archived.
  eintrag_einfuegen(s, mid, {{"nr", "V-001"}, {"bezeichnung", "A"}, {"toms", "Siehe allgemeine TOMs (Anhang)"},
                             {"status", "Archiviert"}});
  auto b = s.angemeldet();
  const std::string warnung =
      "<div class=\"err noprint\">Einträge verweisen auf die allgemeinen TOMs, diese sind aber noch nicht erfasst "
      "(Menü „TOMs“).</div>";
  auto body = seite_holen(b, "/mandant/" + std::to_string(mid));
  EXPECT_NE(body.find(warnung), std::string::npos);
  EXPECT_NE(body.find("<b>2. TOMs</b>"), std::string::npos);

  // Read once, so both dates count from the same day. At 10 and 400 days they lie far from the 365
  // of the interval, and a change of day during the test does not alter the result.
  const Tag jetzt = heute();
  // Goes through the day number, so subtracting works across the ends of months and years.
  const std::string vor_zehn = iso_tag(tag_aus_tagen(tage_seit_epoche(jetzt) - 10));
  const std::string vor_400 = iso_tag(tag_aus_tagen(tage_seit_epoche(jetzt) - 400));
  {
    auto con = s.db();
    // One selected measure is enough to count the TOMs as recorded: the warning goes away and step
    // 2 gets its tick.
    con.ausfuehren("INSERT INTO tom (mandant_id, daten, updated) VALUES (?, ?, 'x')",
                   {mid, R"({"auswahl": ["Alarmanlage"], "ergaenzung": {}})"});
    con.ausfuehren("INSERT INTO audit (mandant_id, datum, ergebnis, created) VALUES (?, ?, 'Ohne Feststellungen', 'x')",
                   {mid, vor_zehn});
    con.commit();
  }
  body = seite_holen(b, "/mandant/" + std::to_string(mid));
  EXPECT_EQ(body.find("Einträge verweisen auf die allgemeinen TOMs"), std::string::npos);
  EXPECT_NE(body.find("<b>✔ 2. TOMs</b>"), std::string::npos);
  EXPECT_NE(body.find("<b>✔ 5. Audit</b><br>letztes " + deutsch(vor_zehn) + "</a>"), std::string::npos);

  // An older audit with open measures keeps the step open.
  {
    auto con = s.db();
    con.ausfuehren("INSERT INTO audit (mandant_id, datum, ergebnis, created) VALUES (?, ?, ?, 'x')",
                   {mid, vor_400, "Feststellungen – Maßnahmen offen"});
    con.commit();
  }
  body = seite_holen(b, "/mandant/" + std::to_string(mid));
  // The date shown is still that of the newest audit, but the tick is gone because of the open
  // measures in the older one.
  EXPECT_NE(body.find("<b>5. Audit</b><br>letztes " + deutsch(vor_zehn) + "</a>"), std::string::npos);

  // Only the overdue old audit left: the step says so.
  {
    auto con = s.db();
    // With the newer audit deleted, the one from 400 days ago becomes the latest, and 400 is more
    // than 365.
    con.ausfuehren("DELETE FROM audit WHERE datum = ?", {vor_zehn});
    con.commit();
  }
  body = seite_holen(b, "/mandant/" + std::to_string(mid));
  EXPECT_NE(body.find("<b>5. Audit</b><br>letztes " + deutsch(vor_400) + " – fällig!</a>"), std::string::npos);
}

// An example counts as present when an activity has exactly its name; the number plays no part. Of
// the four examples only the website is there at first, since the full stop makes the second name
// a different one, which leaves 3.
TEST(Mandant, StarterKnopfZaehltFehlendeBeispiele) {
  TestServer s;
  auto mid = mandant_einfuegen(s, "Firma");
  eintrag_einfuegen(s, mid, {{"nr", "V-007"}, {"bezeichnung", "Website und Kontaktformular"}});
  // A changed name (even by one trailing character) does not count as present.
  eintrag_einfuegen(s, mid, {{"nr", "V-008"}, {"bezeichnung", "Personalverwaltung und Lohnverrechnung."}});
  auto b = s.angemeldet();
  auto body = seite_holen(b, "/mandant/" + std::to_string(mid));
  EXPECT_NE(body.find(">Weitere Beispieleinträge ergänzen (3)</button>"), std::string::npos);
  for (const char* bez : {"Kunden- und Lieferantenverwaltung, Fakturierung", "Personalverwaltung und Lohnverrechnung",
                          "Videoüberwachung (Bildverarbeitung)"})
    eintrag_einfuegen(s, mid, {{"bezeichnung", bez}});
  body = seite_holen(b, "/mandant/" + std::to_string(mid));
  EXPECT_EQ(body.find("/starter\""), std::string::npos);
  // The word occurs in both labels of the button, "Typische Beispieleinträge anlegen" and "Weitere
  // Beispieleinträge ergänzen", so neither may be left over.
  EXPECT_EQ(body.find("Beispieleinträge"), std::string::npos);
}
