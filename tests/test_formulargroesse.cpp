// Form bodies far beyond the 8,192 bytes a default build of the HTTP library
// accepts: every form of the product saves what German text makes of them (an
// umlaut travels as six bytes), up to the program's body limit; a body over
// the limit gets the frame's German error page and saves nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "annexes/tom.h"
#include "common/text.h"
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

std::string mal(const std::string& t, size_t n) {
  std::string r;
  r.reserve(t.size() * n);
  for (size_t i = 0; i < n; ++i) r += t;
  return r;
}

// The body as the browser sends it (application/x-www-form-urlencoded).
std::string koerper(const httplib::Params& p) {
  std::string r;
  for (const auto& [k, v] : p) {
    if (!r.empty()) r += '&';
    r += prozent_kodieren(k) + "=" + prozent_kodieren(v);
  }
  return r;
}

std::string abfrage(TestServer& s, const std::string& sql) {
  auto con = s.db();
  auto z = con.eine(sql);
  return z ? z->text(0) : std::string("<keine Zeile>");
}

struct Fall {
  std::string name;
  std::function<void(TestServer&)> vorbereiten;
  std::string pfad;
  httplib::Params form;
  int status;                                       // expected answer of a successful save
  std::vector<std::pair<std::string, std::string>> gespeichert;  // query -> stored text
};

const std::string UMLAUTE = "äöüÄÖÜß";  // 7 characters, 14 bytes, 42 bytes url-encoded

httplib::Params tom_alles() {
  httplib::Params p;
  for (const auto& k : TOM_KATALOG) {
    for (const auto& m : k.massnahmen) p.emplace("massnahme", m);
    p.emplace("erg_" + k.key, mal("Ergänzung für " + k.titel + ": Schlüsselübergabe protokolliert. ", 30));
  }
  return p;
}

std::vector<Fall> faelle() {
  const std::string taetigkeit = mal(UMLAUTE, 815);  // 5,705 characters
  const std::string feststellungen = mal("Prüfung ergab: Löschfristen für Bewerberdaten überschritten. ", 200);
  const std::string passwort = mal("Öffentliches-Geheimnis-äöü-", 400);
  const std::string notizen = mal("Vertrag über Auftragsverarbeitung, Anlage „Technische Maßnahmen“. ", 300);
  auto firma = [](TestServer& s) { mandant_anlegen(s, "Muster GmbH"); };
  return {
      {"Tätigkeit mit 5.700 Umlauten", firma, "/mandant/1/neu",
       {{"bezeichnung", "Bewerbungen"}, {"zweck", taetigkeit}}, 302,
       {{"SELECT zweck FROM verarbeitung", taetigkeit}}},
      {"TOMs: alle Maßnahmen und lange Ergänzungen", firma, "/toms", tom_alles(), 200,
       {{"SELECT length(daten) > 20000 FROM tom", "1"}}},
      {"Audit mit langen Feststellungen", firma, "/audits",
       {{"datum", "2025-04-05"}, {"art", "Internes Audit"}, {"pruefer", "Frau Prüferin"},
        {"ergebnis", "Ohne Feststellungen"}, {"feststellungen", feststellungen}},
       200, {{"SELECT feststellungen FROM audit", feststellungen}}},
      {"AV-Vertrag mit langen Notizen", firma, "/av-vertraege",
       {{"dienstleister", "IT Huber"}, {"notizen", notizen}}, 200, {{"SELECT notizen FROM avv", notizen}}},
      {"Stammdaten mit langer Anschrift", firma, "/mandant/1/bearbeiten",
       {{"name", "Muster GmbH"}, {"anschrift", notizen}}, 302, {{"SELECT anschrift FROM mandant", notizen}}},
      {"Benutzer mit langem Passwort", [](TestServer&) {}, "/einrichtung/benutzer",
       {{"name", "m.huber"}, {"passwort", passwort}, {"passwort2", passwort}}, 200,
       {{"SELECT count(*) FROM benutzer WHERE name = 'm.huber'", "1"}}},
      {"eigenes Passwort, lang", [](TestServer&) {}, "/passwort",
       {{"alt", "geheim123"}, {"neu", passwort}, {"neu2", passwort}}, 200,
       {{"SELECT pw_hash LIKE 'pbkdf2_sha256$310000$%' FROM benutzer WHERE name = 'admin'", "1"}}},
  };
}

}  // namespace

TEST(Formulargroesse, JedesFormularSpeichertLangeDeutscheTexte) {
  for (const auto& f : faelle()) {
    SCOPED_TRACE(f.name);
    TestServer s;
    auto b = s.angemeldet();
    f.vorbereiten(s);
    ASSERT_GT(koerper(f.form).size(), 15000u) << "weit über 8.192 Bytes";
    auto r = b.post(f.pfad, f.form);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, f.status) << r->body.substr(0, 2000);
    // Stored trimmed, as every value.
    for (const auto& [sql, erwartet] : f.gespeichert) EXPECT_EQ(abfrage(s, sql), trim(erwartet)) << sql;
  }
  // The long password signs in.
  TestServer s;
  auto b = s.angemeldet();
  const std::string pw = mal("Öffentliches-Geheimnis-äöü-", 400);
  ASSERT_EQ(b.post("/passwort", {{"alt", "geheim123"}, {"neu", pw}, {"neu2", pw}})->status, 200);
  auto login = s.browser().post("/login", {{"name", "admin"}, {"passwort", pw}, {"weiter", "/"}});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 302);
}

// Right up to the body limit a form is saved; one byte more and the answer
// is the frame's page "Zu viele Daten" with status 413 and a way back, and
// nothing of the submission is stored.
TEST(Formulargroesse, BisZurKoerpergrenzeUndDarueber) {
  Register reg;
  const std::string vorne = "bezeichnung=Grenze&zweck=";
  std::string genau = vorne + std::string(TAVERDO_KOERPER_MAX - vorne.size(), 'x');
  ASSERT_EQ(genau.size(), static_cast<size_t>(TAVERDO_KOERPER_MAX));
  const httplib::Headers kopf{{"Origin", "http://127.0.0.1:" + std::to_string(reg.s.port())}};
  auto r = reg.b.post_roh(reg.neu(), genau, kopf);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302) << r->body.substr(0, 500);
  EXPECT_EQ(abfrage(reg.s, "SELECT length(zweck) FROM verarbeitung"),
            std::to_string(TAVERDO_KOERPER_MAX - vorne.size()));

  genau += "x";
  auto zu_viel = reg.b.post_roh(reg.neu(), genau, kopf);
  ASSERT_TRUE(zu_viel);
  EXPECT_EQ(zu_viel->status, 413);
  EXPECT_TRUE(enthaelt(zu_viel->body, "<title>Zu viele Daten</title>")) << zu_viel->body.substr(0, 2000);
  EXPECT_TRUE(enthaelt(zu_viel->body, "größer als die erlaubten 64 MiB und wurden nicht angenommen; es wurde "
                                      "nichts gespeichert. Bitte mit der Zurück-Taste des Browsers"));
  EXPECT_TRUE(enthaelt(zu_viel->body, "<a href=\"/\">"));
  EXPECT_EQ(zu_viel->get_header_value("X-Anwendung"), "Verarbeitungsverzeichnis");
  EXPECT_EQ(abfrage(reg.s, "SELECT count(*) FROM verarbeitung"), "1");
}
