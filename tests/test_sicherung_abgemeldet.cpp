// A save whose sender was signed out by a restore (the restore makes a new
// session key): a save that checked its sign-in before and reaches the
// write lock after the restore is refused with the form and everything
// typed; a save sent afterwards leads to the sign-in, which says that the
// last save was not stored and returns to the form, which says it again.
// Nothing of either save is stored.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/text.h"
#include "hilfe/sql_beobachter.h"
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

const char* NEUER_SCHLUESSEL =
    "UPDATE einstellung SET wert = 'nach der Wiederherstellung' WHERE schluessel = 'secret_key'";
const char* HINWEIS_ANMELDUNG =
    "<div class=\"err\">Ihre letzte Speicherung wurde nicht übernommen: Sie waren nicht mehr angemeldet. "
    "Nach der "
    "Anmeldung geht es zurück zum Formular.</div>";
const char* HINWEIS_FORMULAR =
    "<div class=\"err\" id=\"nicht-gespeichert\"><b>Ihre letzte Speicherung wurde nicht "
    "übernommen.</b>";

std::string bezeichnung(TestServer& s) {
  auto con = s.db();
  auto z = con.eine("SELECT bezeichnung FROM verarbeitung WHERE id = 1");
  return z ? z->text(0) : std::string();
}

// The value as the page's template writes it into an attribute.
std::string im_attribut(std::string s) {
  for (size_t p = 0; (p = s.find('&', p)) != std::string::npos; p += 5) s.replace(p, 1, "&amp;");
  return s;
}

std::string referer(const TestServer& s, const std::string& pfad) {
  return "http://127.0.0.1:" + std::to_string(s.port()) + pfad;
}

}  // namespace

// The save has checked its sign-in; the write lock is taken by the restore
// (here: a connection of the test that holds it and sets a new key, as the
// restore does). When the save gets the lock, it finds the new key and is
// refused with its form.
TEST(SicherungAbgemeldet, SpeichernImWiederherstellenWirdAbgelehnt) {
  TestServer s;
  auto b = s.angemeldet();
  mandant_anlegen(s, "Muster GmbH");
  verarbeitung_anlegen(s, 1, {{"nr", "V-001"}, {"bezeichnung", "Alt"}});

  auto sperre = s.db();
  sperre.skript("BEGIN IMMEDIATE");
  const auto test_thread = std::this_thread::get_id();
  std::promise<void> geprueft;
  // The guard reads the key once on the request's header alone and once
  // more with its body; the second read is the check the page runs with.
  std::atomic<int> gelesen{0};
  SqlBeobachter beobachter([&](const std::string& sql) {
    if (std::this_thread::get_id() != test_thread &&
        sql.find("schluessel = 'secret_key'") != std::string::npos && ++gelesen == 2)
      geprueft.set_value();
  });
  auto antwort = std::async(std::launch::async, [&] {
    return b.post("/v/1/bearbeiten", {{"nr", "V-001"}, {"bezeichnung", "Neu getippt"}});
  });
  ASSERT_EQ(geprueft.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready)
      << "gewartet darauf, dass die Anfrage ihre Anmeldung prüft";
  sperre.ausfuehren(NEUER_SCHLUESSEL);
  sperre.commit();
  auto r = antwort.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500) << r->get_header_value("Location");
  EXPECT_NE(
      r->body.find("Nicht gespeichert: Die Datenbank wurde inzwischen wiederhergestellt, dabei wurden alle "
                   "Benutzer abgemeldet. Bitte die Eingaben sichern, neu anmelden und erneut speichern."),
      std::string::npos)
      << r->body;
  EXPECT_NE(r->body.find("value=\"Neu getippt\""), std::string::npos);
  EXPECT_EQ(bezeichnung(s), "Alt");
}

// After the restore the cookie signs nobody in: the form sent with it
// leads to the sign-in with the way back to the form it came from.
TEST(SicherungAbgemeldet, AnmeldungFuehrtZumFormularZurueck) {
  TestServer s;
  auto b = s.angemeldet();
  mandant_anlegen(s, "Muster GmbH");
  verarbeitung_anlegen(s, 1, {{"nr", "V-001"}, {"bezeichnung", "Alt"}});
  const auto alte_cookies = b.cookies;
  {
    auto con = s.db();
    con.ausfuehren(NEUER_SCHLUESSEL);
    con.commit();
  }
  struct Fall {
    std::string name;
    httplib::Headers kopf;
    std::string zurueck;  // the form the sign-in leads back to
  };
  const std::vector<Fall> faelle = {
      {"vom Editor", {{"Referer", referer(s, "/v/1/bearbeiten")}}, "/v/1/bearbeiten?nicht_gespeichert=1"},
      {"vom Editor mit Anfrage",
       {{"Referer", referer(s, "/v/1/bearbeiten?x=1#feld")}},
       "/v/1/bearbeiten?x=1&nicht_gespeichert=1"},
      {"vom schon markierten Editor",
       {{"Referer", referer(s, "/v/1/bearbeiten?nicht_gespeichert=1")}},
       "/v/1/bearbeiten?nicht_gespeichert=1"},
      {"ohne Referer", {}, "/v/1/bearbeiten?nicht_gespeichert=1"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    b.cookies = alte_cookies;
    auto r = b.post("/v/1/bearbeiten", {{"nr", "V-001"}, {"bezeichnung", "Neu getippt"}}, f.kopf);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    // The client library hands header values over decoded; a browser
    // requests the encoded address.
    const std::string ort = "/login?weiter=" + prozent_kodieren(f.zurueck, "/");
    EXPECT_EQ(r->get_header_value("Location"), "/login?weiter=" + f.zurueck);
    EXPECT_EQ(bezeichnung(s), "Alt");

    r = b.get(ort);
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find(HINWEIS_ANMELDUNG), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("name=\"weiter\" value=\"" + im_attribut(f.zurueck) + "\""), std::string::npos);
    r = b.post("/login", {{"name", "admin"}, {"passwort", "geheim123"}, {"weiter", f.zurueck}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), f.zurueck);
    r = b.get(f.zurueck);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find(HINWEIS_FORMULAR), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("action=\"/v/1/bearbeiten\""), std::string::npos);
    // The editor itself without the mark says nothing.
    r = b.get("/v/1/bearbeiten");
    EXPECT_EQ(r->body.find("nicht-gespeichert"), std::string::npos);
  }
  // Signing out with the old cookie saves nothing that could be lost.
  b.cookies = alte_cookies;
  auto ab = b.post("/logout", {});
  ASSERT_TRUE(ab);
  EXPECT_EQ(ab->get_header_value("Location"), "/login");
  // Without any cookie (never signed in) the sign-in is the plain one.
  Browser fremd(s.port());
  auto r =
      fremd.post("/v/1/bearbeiten", {{"bezeichnung", "x"}}, {{"Referer", referer(s, "/v/1/bearbeiten")}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Location"), "/login");
  EXPECT_EQ(bezeichnung(s), "Alt");
}
