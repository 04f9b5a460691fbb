// User administration on the setup page over real HTTP: the users card, the
// reset form and saving or deleting users.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "hilfe/testserver.h"
#include "test_einrichtung_hilfe.h"
#include "users/passwort.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::einrichtung;

namespace {

// These tests sign in as an administrator, post the user form over HTTP and check both the answer
// page and the stored rows. The fixture starts a server with three users, chefin (signed in),
// buero and Zweitadmin, and its helpers send the save and delete requests. One pair of helpers
// recognises the success or error card in the answer, another reads the database directly, so a
// page that reports the wrong outcome is noticed. The cases of a table run in order against the
// same database, so later ones build on the rows left by earlier ones.
const char* NAME_MELDUNG = "Benutzername: 2–50 Zeichen (Buchstaben, Ziffern, Punkt, @, Bindestrich).";
const char* ZU_KURZ = "Das Passwort muss mindestens 8 Zeichen lang sein.";
const char* UNGLEICH = "Die beiden Passwörter stimmen nicht überein.";
const char* EIGENER = "Den eigenen Benutzer kann man nicht löschen.";
const char* NEU_PW = "neues-pw-99";

// A copy of one row, so values read before and after a request can be compared once the connection
// is closed.
struct Eintrag {
  std::string name;
  int admin;
  std::string hash;
};

// Returns the name as stored, not as asked for, so that a test can also check the spelling. An
// unknown user gives nullopt, which callers must rule out before they dereference.
std::optional<Eintrag> eintrag(const TestServer& s, const std::string& name) {
  auto con = s.db();
  auto z = con.eine("SELECT name, admin, pw_hash FROM benutzer WHERE name = ?", {name});
  if (!z) return std::nullopt;
  return Eintrag{z->text("name"), static_cast<int>(z->zahl("admin")), z->text("pw_hash")};
}

int anzahl(const TestServer& s) {
  auto con = s.db();
  return static_cast<int>(con.eine("SELECT COUNT(*) AS n FROM benutzer")->zahl("n"));
}

// The result is tested first because a failed connection has no response to read. A status of 200
// means the page comes back directly from the post, without a redirect.
bool erfolg(const httplib::Result& r, const std::string& text) {
  return r && r->status == 200 && enthaelt_text(r, "<div class=\"card ok\">" + text + "</div>");
}
// Rejected input is answered with status 200 as well, so only the card's class tells an error from
// a success.
bool fehler(const httplib::Result& r, const std::string& text) {
  return r && r->status == 200 && enthaelt_text(r, "<div class=\"err\">" + text + "</div>");
}

// The form below the table (create or reset).
std::string formular_teil(const std::string& html) {
  // Cutting off everything before the form keeps a field search from hitting the forms in the
  // table rows. A missing form gives an empty string.
  auto p = html.find("id=\"benutzer-form\"");
  return p == std::string::npos ? std::string() : html.substr(p);
}

// The create form is shown (not the reset form).
bool anlegeformular(const httplib::Result& r) {
  return enthaelt_text(r, "Benutzer anlegen oder Passwort zurücksetzen") &&
         !enthaelt_text(r, "Neues Passwort setzen für");
}

// The table row of a user, from its first cell to the end of the row.
std::string zeile(const std::string& html, const std::string& name) {
  auto p = html.find("<td>" + name + "</td>");
  if (p == std::string::npos) return {};
  // Without a closing tag the length becomes huge and substr stops at the end of the page, so the
  // result is then the whole rest.
  return html.substr(p, html.find("</tr>", p) - p);
}

class Verwaltung : public ::testing::Test {
 protected:
  Verwaltung() : b(s.angemeldet("chefin", "geheim123", true)) {
    s.benutzer_anlegen("buero", "altes-pw-1", false);
    s.benutzer_anlegen("Zweitadmin", "altes-pw-2", true);
    auto con = s.db();
    // A fixed creation time gives the date column a known value to test.
    con.ausfuehren("UPDATE benutzer SET created = '2023-05-17T08:30:00' WHERE name = 'buero'");
    con.commit();
  }
  httplib::Result speichern(const std::string& name, bool admin, const std::string& pw = NEU_PW,
                            const std::string& pw2 = NEU_PW) {
    httplib::Params p{{"name", name}, {"passwort", pw}, {"passwort2", pw2}};
    // A browser sends nothing for an unticked box, so the field is left out instead of being sent
    // as "0".
    if (admin) p.emplace("admin", "1");
    return b.post("/einrichtung/benutzer", p);
  }
  // Deleting uses the same address as saving; the aktion field makes the difference.
  httplib::Result loeschen(const std::string& name) {
    return b.post("/einrichtung/benutzer", {{"aktion", "loeschen"}, {"name", name}});
  }
  // Must stay declared before b: members are initialised in declaration order, and b is created by
  // a call on s.
  TestServer s{true};
  Browser b;
};

}  // namespace

TEST_F(Verwaltung, KarteZeigtAlleBenutzer) {
  auto r = b.get("/einrichtung");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const std::string& h = r->body;
  EXPECT_TRUE(enthaelt_text(r, "<th>Name</th><th>Rolle</th><th>Angelegt</th><th></th>"));
  // By lower-case name: buero, chefin, Zweitadmin.
  auto p1 = h.find("<td>buero</td>"), p2 = h.find("<td>chefin</td>"), p3 = h.find("<td>Zweitadmin</td>");
  // These checks have to come before the comparisons: npos is the largest value, so a missing
  // Zweitadmin would still count as coming after chefin.
  ASSERT_NE(p1, std::string::npos);
  ASSERT_NE(p2, std::string::npos);
  ASSERT_NE(p3, std::string::npos);
  EXPECT_LT(p1, p2);
  // A plain byte comparison would put the capital Z before b and c, so this pair shows that case
  // is ignored.
  EXPECT_LT(p2, p3);

  std::string buero = zeile(h, "buero");
  EXPECT_NE(buero.find("<td>Benutzer</td>"), std::string::npos);
  // Only the day of the stored 2023-05-17T08:30:00 is shown.
  EXPECT_NE(buero.find("<td>2023-05-17</td>"), std::string::npos);
  EXPECT_NE(
      buero.find("href=\"/einrichtung/benutzer/buero/passwort#benutzer-form\">Passwort zurücksetzen</a>"),
      std::string::npos);
  EXPECT_NE(buero.find(" · <form method=\"post\" action=\"/einrichtung/benutzer\""), std::string::npos);
  EXPECT_NE(buero.find("data-frage=\"Benutzer buero löschen?\""), std::string::npos);
  EXPECT_NE(buero.find("name=\"aktion\" value=\"loeschen\""), std::string::npos);
  EXPECT_NE(buero.find("class=\"link danger\">löschen</button>"), std::string::npos);

  std::string ich = zeile(h, "chefin");
  EXPECT_NE(ich.find("<td>Admin</td>"), std::string::npos);
  EXPECT_NE(ich.find("Passwort zurücksetzen"), std::string::npos);
  EXPECT_EQ(ich.find("löschen"), std::string::npos) << "die eigene Zeile hat keinen Löschknopf";

  EXPECT_TRUE(anlegeformular(r));
  EXPECT_TRUE(enthaelt_text(r, "id=\"benutzer-form\""));
  EXPECT_TRUE(enthaelt_text(r, "name=\"admin\" value=\"1\"> darf Benutzer und Datenbank verwalten (Admin)"));
  EXPECT_TRUE(enthaelt_text(r, "Gibt es den Namen schon, wird nur das Passwort neu gesetzt."));
}

TEST_F(Verwaltung, SpeichernFaelle) {
  struct Fall {
    const char* wie;
    std::string name;
    bool admin_box;
    std::string meldung;
    std::string gespeichert;  // the row afterwards
    int admin_danach;
  };
  // The box can grant the admin right but never takes it away: Zweitadmin stays at 1 without it.
  // The order matters for buero, who must still be at 0 after the third case before the fifth
  // raises the value to 1.
  const Fall faelle[] = {
      {"neuer Benutzer", "m.huber", false, "Benutzer „m.huber“ angelegt.", "m.huber", 0},
      {"neuer Admin, Leerzeichen getrimmt", "  Anna Maria Öztürk  ", true,
       "Benutzer „Anna Maria Öztürk“ angelegt.", "Anna Maria Öztürk", 1},
      {"andere Schreibweise trifft buero", "BUERO", false, "Passwort von „buero“ neu gesetzt.", "buero", 0},
      {"Admin ohne Haken bleibt Admin", "zweitadmin", false, "Passwort von „Zweitadmin“ neu gesetzt.",
       "Zweitadmin", 1},
      {"Benutzer mit Haken wird Admin", "buero", true, "Passwort von „buero“ neu gesetzt.", "buero", 1},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.wie);
    int vorher = anzahl(s);
    // Has to be read before the post, since afterwards the row exists in either case. For
    // "m.huber" the count goes from 3 to 4; for "BUERO" it stays the same.
    bool neu = !eintrag(s, f.gespeichert);
    auto r = speichern(f.name, f.admin_box);
    EXPECT_TRUE(erfolg(r, f.meldung));
    EXPECT_TRUE(anlegeformular(r));
    // The password just set must not be echoed in the page.
    EXPECT_FALSE(enthaelt_text(r, NEU_PW));
    EXPECT_EQ(anzahl(s), vorher + (neu ? 1 : 0));
    auto e = eintrag(s, f.gespeichert);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, f.gespeichert);
    EXPECT_EQ(e->admin, f.admin_danach);
    EXPECT_TRUE(passwort_ok(NEU_PW, e->hash));
  }
}

TEST_F(Verwaltung, UngueltigeEingabenAendernNichts) {
  struct Fall {
    std::string name, pw, pw2, meldung;
  };
  // The values sit just outside the limits: 1 and 51 characters for a name of 2 to 50, and 7 for a
  // password of at least 8. Three blanks would be long enough, but count as too short once
  // trimmed. The pair "1234567" and "anders12" breaks two rules and shows that the length is
  // reported before the mismatch.
  const Fall faelle[] = {
      {"a", NEU_PW, NEU_PW, NAME_MELDUNG},         {"   ", NEU_PW, NEU_PW, NAME_MELDUNG},
      {"huber,max", NEU_PW, NEU_PW, NAME_MELDUNG}, {std::string(51, 'x'), NEU_PW, NEU_PW, NAME_MELDUNG},
      {"buero", "1234567", "1234567", ZU_KURZ},    {"buero", "1234567", "anders12", ZU_KURZ},
      {"buero", NEU_PW, "neues-pw-98", UNGLEICH},
  };
  auto alt = eintrag(s, "buero");
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name + " / " + f.pw);
    // The box is ticked on purpose: if a rejected request still changed the role, buero would show
    // up as admin below.
    auto r = speichern(f.name, true, f.pw, f.pw2);
    EXPECT_TRUE(fehler(r, f.meldung));
    // The create form comes back empty.
    EXPECT_TRUE(anlegeformular(r));
    EXPECT_EQ(feldwert(formular_teil(r->body), "name"), "");
    EXPECT_EQ(anzahl(s), 3);
    auto jetzt = eintrag(s, "buero");
    EXPECT_EQ(jetzt->hash, alt->hash);
    EXPECT_EQ(jetzt->admin, 0);
  }
}

TEST_F(Verwaltung, LoeschenFaelle) {
  struct Fall {
    std::string name;
    std::string meldung;
    bool ist_fehler;
    int danach;
  };
  // Refusing to delete oneself ignores case, as "CHEFIN" shows. Deleting an unknown name reports
  // success and leaves the count at 3. The message repeats the typed name after trimming, so "
  // Buero " removes buero but is reported as "Buero".
  const Fall faelle[] = {
      {"CHEFIN", EIGENER, true, 3},
      {"chefin", EIGENER, true, 3},
      {"gibt-es-nicht", "Benutzer „gibt-es-nicht“ gelöscht.", false, 3},
      {" Buero ", "Benutzer „Buero“ gelöscht.", false, 2},
      {"zweitadmin", "Benutzer „zweitadmin“ gelöscht.", false, 1},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto r = loeschen(f.name);
    EXPECT_TRUE(f.ist_fehler ? fehler(r, f.meldung) : erfolg(r, f.meldung));
    EXPECT_EQ(anzahl(s), f.danach);
    EXPECT_TRUE(anlegeformular(r));
  }
  EXPECT_TRUE(eintrag(s, "chefin"));
}

TEST_F(Verwaltung, GeloeschterBenutzerIstAbgemeldet) {
  auto anderer = s.angemeldet("buero", "altes-pw-1", false);
  // Shows that the session works beforehand, so the later redirect can only come from the
  // deletion.
  ASSERT_EQ(anderer.get("/passwort")->status, 200);
  ASSERT_TRUE(erfolg(loeschen("buero"), "Benutzer „buero“ gelöscht."));
  auto r = anderer.get("/passwort");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  // A result of 0 means the address starts with /login; a query string may follow.
  EXPECT_EQ(r->get_header_value("Location").rfind("/login", 0), 0u);
}

TEST_F(Verwaltung, ZuruecksetzenFormular) {
  // The address uses another spelling, while the form must show the stored one.
  auto r = b.get("/einrichtung/benutzer/BUERO/passwort");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(enthaelt_text(r, "Neues Passwort setzen für „buero“"));
  EXPECT_TRUE(enthaelt_text(r, "name=\"name\" value=\"buero\" readonly"));
  EXPECT_TRUE(enthaelt_text(r, "Rolle und Daten bleiben unverändert."));
  EXPECT_TRUE(enthaelt_text(r, "autocomplete=\"new-password\" autofocus"));
  EXPECT_TRUE(enthaelt_text(r, "<a href=\"/einrichtung\">abbrechen</a>"));
  // The role is not offered here, in line with the promise on the page that it stays unchanged.
  EXPECT_FALSE(enthaelt_text(r, "name=\"admin\"")) << "kein Admin-Kästchen beim Zurücksetzen";
  EXPECT_FALSE(enthaelt_text(r, "Benutzer anlegen oder Passwort zurücksetzen"));

  // What the reset form sends: the name, both passwords, no box.
  auto g = b.post("/einrichtung/benutzer", {{"name", "buero"}, {"passwort", NEU_PW}, {"passwort2", NEU_PW}});
  EXPECT_TRUE(erfolg(g, "Passwort von „buero“ neu gesetzt."));
  EXPECT_TRUE(anlegeformular(g));
  EXPECT_TRUE(passwort_ok(NEU_PW, eintrag(s, "buero")->hash));
}

TEST_F(Verwaltung, ZuruecksetzenLinkMitSonderzeichen) {
  s.benutzer_anlegen("Max Müller", "altes-pw-3", false);
  auto liste = b.get("/einrichtung");
  ASSERT_TRUE(liste);
  // The blank becomes %20 and ü its two UTF-8 bytes, C3 and BC. The part after # is added only for
  // the link check, as it is not sent to the server.
  const std::string link = "/einrichtung/benutzer/Max%20M%C3%BCller/passwort";
  EXPECT_TRUE(enthaelt_text(liste, "href=\"" + link + "#benutzer-form\""));
  auto r = b.get(link);
  EXPECT_TRUE(enthaelt_text(r, "Neues Passwort setzen für „Max Müller“"));
}

TEST_F(Verwaltung, ZuruecksetzenUnbekannt) {
  // Makes buero an unknown name, as when a reset link is still open after the user was deleted.
  ASSERT_TRUE(erfolg(loeschen("buero"), "Benutzer „buero“ gelöscht."));
  struct Fall {
    std::string adresse, name;
  };
  const Fall faelle[] = {
      {"/einrichtung/benutzer/buero/passwort", "buero"},
      {"/einrichtung/benutzer/%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E/passwort",
       "<img src=x onerror=alert(1)>"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.adresse);
    auto r = b.get(f.adresse);
    EXPECT_TRUE(fehler(r, "Benutzer „" + f.name + "“ gibt es nicht."));
    // The second address decodes to a name containing a tag. The message must show it as text, so
    // the raw tag may not occur in the body.
    EXPECT_EQ(r->body.find("<img src=x"), std::string::npos);
    EXPECT_TRUE(anlegeformular(r));
  }
}

TEST_F(Verwaltung, NurFuerAdmins) {
  auto mitarbeiter = s.angemeldet("buero", "altes-pw-1", false);
  auto vorher = eintrag(s, "Zweitadmin");
  struct Fall {
    const char* wie;
    // Taking the browser as a parameter lets the same request be sent once by a signed-in user
    // without the admin right and once by nobody.
    std::function<httplib::Result(Browser&)> senden;
  };
  const Fall faelle[] = {
      {"Zurücksetzen-Formular", [](Browser& x) { return x.get("/einrichtung/benutzer/chefin/passwort"); }},
      {"Speichern",
       [](Browser& x) {
         return x.post("/einrichtung/benutzer",
                       {{"name", "Zweitadmin"}, {"passwort", NEU_PW}, {"passwort2", NEU_PW}, {"admin", "1"}});
       }},
      {"Löschen",
       [](Browser& x) {
         return x.post("/einrichtung/benutzer", {{"aktion", "loeschen"}, {"name", "chefin"}});
       }},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.wie);
    auto r = f.senden(mitarbeiter);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    // A new browser for each case has no session, so the answer is a redirect to the login instead
    // of 403.
    Browser niemand = s.browser();
    auto n = f.senden(niemand);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->status, 302);
    EXPECT_EQ(n->get_header_value("Location").rfind("/login", 0), 0u);
  }
  // The status alone does not prove that nothing happened. The count shows that chefin was not
  // deleted, the hash that Zweitadmin kept the old password.
  EXPECT_EQ(anzahl(s), 3);
  EXPECT_EQ(eintrag(s, "Zweitadmin")->hash, vorher->hash);
}
