// One contract over real HTTP: the edit page, saving with replaced links,
// form errors, wrong ids, deleting (administrators only), and that a failed
// save leaves neither the contract nor its links changed.
#include <gtest/gtest.h>

#include "test_avv_hilfe.h"
#include "platform/zeit.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {
// Drives one contract's edit, save and delete addresses through a signed-in browser and judges the
// outcome in the database as well as in the reply. Each test builds its own AvvRegister, writes
// activities and contracts straight into the tables, and sends requests to the address that pfad
// puts together. The results are read back with avv_zeile and links_von, which take a connection
// of their own and so see what the server has committed. Where a request must change nothing, the
// expected state is the one the test stored or read before sending it.
std::string pfad(std::int64_t id, const std::string& rest = "") {
  return "/av-vertraege/" + text_id(id) + rest;
}
}  // namespace

TEST(AvvBearbeiten, SeiteZeigtGespeichertenStandOhneRegister) {
  AvvRegister r;
  auto a = verarbeitung_anlegen(r.s, r.mid,
                                {{"nr", "V-001"}, {"bezeichnung", "Kunden"}, {"auftragsverarbeiter", "IT"}});
  auto b = verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-002"}, {"bezeichnung", "Personal"}});
  auto c = verarbeitung_anlegen(r.s, r.mid,
                                {{"nr", "V-003"}, {"bezeichnung", "Web"}, {"auftragsverarbeiter", "Host"}});
  auto id = vertrag_anlegen(r.s, r.mid,
                            {{"dienstleister", "IT \"Huber\""},
                             {"leistung", "Wartung"},
                             {"vertrag_vom", "2025-03-01"},
                             {"status", "Gekündigt"},
                             {"benutzer", "berta"},
                             {"updated", "2025-04-05T06:07:08"},
                             {"updated_von", ""}},
                            {c, a});
  vertrag_anlegen(r.s, r.mid, {{"dienstleister", "Anderer"}}, {b});
  std::string html = r.seite(pfad(id));
  EXPECT_TRUE(enthaelt(html, "<form method=\"post\" action=\"" + pfad(id) +
                                 "\" class=\"card\" id=\"erfassen\" data-eingaben data-stand=\""));
  EXPECT_TRUE(enthaelt(html, "<h2>AV-Vertrag bearbeiten</h2>"));
  EXPECT_TRUE(enthaelt(html,
                       "<p class=\"muted\">Erfasst am 2025-01-02 03:04:05 von berta · zuletzt geändert am "
                       "2025-04-05 06:07:08 von –</p>"));
  EXPECT_EQ(feldwert(html, "dienstleister"), "IT \"Huber\"");
  EXPECT_EQ(feldwert(html, "vertrag_vom"), "2025-03-01");
  EXPECT_EQ(feldwert(html, "status"), "Gekündigt");
  EXPECT_EQ(angehakt(html), (std::set<std::int64_t>{a, c}));
  EXPECT_TRUE(enthaelt(html, "<a class=\"btn secondary\" href=\"/av-vertraege\">Abbrechen</a>"));
  EXPECT_TRUE(enthaelt(html, "action=\"" + pfad(id, "/loeschen") + "\""));
  EXPECT_TRUE(enthaelt(html, "confirm('AV-Vertrag wirklich aus dem Register löschen?')"));
  EXPECT_TRUE(enthaelt(html, "<button type=\"submit\" class=\"danger\">AV-Vertrag löschen</button>"));
  // Neither the missing-contract box nor the register.
  EXPECT_FALSE(enthaelt(html, "Verarbeitungen ohne aktiven AV-Vertrag"));
  EXPECT_FALSE(enthaelt(html, "Erfasste AV-Verträge"));
  EXPECT_FALSE(enthaelt(html, "Anderer"));

  // Without a change stamp the line ends after the author.
  auto alt = vertrag_anlegen(r.s, r.mid, {{"dienstleister", "Alt"}});
  EXPECT_TRUE(enthaelt(r.seite(pfad(alt)), "<p class=\"muted\">Erfasst am 2025-01-02 03:04:05 von –</p>"));

  // Only administrators see the delete form.
  auto anna = r.s.angemeldet("anna", "geheim123", false);
  auto res = anna.get(pfad(id));
  ASSERT_EQ(res->status, 200);
  EXPECT_FALSE(enthaelt(res->body, "AV-Vertrag löschen"));
  EXPECT_FALSE(enthaelt(res->body, "/loeschen"));
}

TEST(AvvBearbeiten, SpeichernErsetztWerteUndLinksBehaeltErfassung) {
  AvvRegister r;
  auto a = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "A"}});
  auto b = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "B"}});
  auto c = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "C"}});
  auto id = vertrag_anlegen(r.s, r.mid, {{"dienstleister", "Alt"}, {"benutzer", "berta"}, {"notizen", "weg"}},
                            {a, b});
  auto anna = r.s.angemeldet("anna", "geheim123", false);
  // Posted are c and b, out of order and without a, while a and b are stored. Ending up with b and
  // c shows one link removed, one kept and one added. The blanks around the name are there to be
  // trimmed.
  auto res = anna.post(pfad(id),
                       avv_form({{"dienstleister", " Neu "}, {"ablage", "Ordner 3"}, {"status", "Gekündigt"}},
                                {text_id(c), text_id(b)}));
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/av-vertraege");
  auto z = avv_zeile(r.s, id);
  EXPECT_EQ(z["dienstleister"], "Neu");
  EXPECT_EQ(z["ablage"], "Ordner 3");
  EXPECT_EQ(z["status"], "Gekündigt");
  EXPECT_EQ(z["notizen"], "");  // a field left out of the post is emptied, as the form sends it empty
  // Creation stamp and author stay as the fixture wrote them although another user saves; the
  // change stamp and its author come from this request.
  EXPECT_EQ(z["created"], "2025-01-02T03:04:05");
  EXPECT_EQ(z["benutzer"], "berta");
  EXPECT_EQ(z["updated_von"], "anna");
  // Just the date part is compared, because the time of day of the save is not known to the test.
  EXPECT_EQ(z["updated"].substr(0, 10), iso_tag(heute()));
  EXPECT_EQ(links_von(r.s, id), (std::vector<std::int64_t>{b, c}));
  // The redirect target shows no message.
  EXPECT_FALSE(enthaelt(r.seite(), "card ok"));

  // Saved with nothing ticked, the contract has no links.
  res = anna.post(pfad(id), avv_form({{"dienstleister", "Neu"}}));
  ASSERT_EQ(res->status, 302);
  EXPECT_TRUE(links_von(r.s, id).empty());
}

TEST(AvvBearbeiten, FehlerZeigenEingabenUndSpeichernNichts) {
  AvvRegister r;
  auto a = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "A"}});
  auto b = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "B"}});
  auto id = vertrag_anlegen(r.s, r.mid, {{"dienstleister", "Alt"}, {"vertrag_vom", "2024-01-01"}}, {a});
  // The snapshot holds each column of the row, so the later comparison also notices a touched
  // change stamp and not just the posted fields.
  auto vorher = avv_zeile(r.s, id);
  // The new name and the new tick would be acceptable on their own. The date alone is wrong: it
  // has the right shape, but February has no 30th. One bad field must hold back the whole save.
  auto res =
      r.b.post(pfad(id), avv_form({{"dienstleister", "Neu"}, {"vertrag_vom", "2025-02-30"}}, {text_id(b)}));
  // A rejected form is answered with the page itself, whereas a successful save redirects with
  // 302.
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(meldungen(res->body), (std::vector<std::string>{"Ungültiges Datum bei „Vertrag vom“."}));
  EXPECT_TRUE(enthaelt(res->body, "<h2>AV-Vertrag bearbeiten</h2>"));
  EXPECT_TRUE(enthaelt(res->body, "action=\"" + pfad(id) + "\""));
  EXPECT_EQ(feldwert(res->body, "dienstleister"), "Neu");
  EXPECT_EQ(feldwert(res->body, "vertrag_vom"), "2025-02-30");
  // The tick shown is the posted one, b, and not the stored one, a, so a user can correct the date
  // without choosing the activities again.
  EXPECT_EQ(angehakt(res->body), (std::set<std::int64_t>{b}));
  EXPECT_FALSE(enthaelt(res->body, "Erfasste AV-Verträge"));
  EXPECT_EQ(avv_zeile(r.s, id), vorher);
  EXPECT_EQ(links_von(r.s, id), (std::vector<std::int64_t>{a}));
}

TEST(AvvBearbeiten, AuswahlNurAusDemUnternehmenDesVertrags) {
  AvvRegister r;
  auto eigene = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "Eigene"}});
  auto zweite = mandant_anlegen(r.s, "Zweite GmbH");
  auto dort = verarbeitung_anlegen(r.s, zweite, {{"bezeichnung", "Dort"}});
  // A contract of a company that is not the page's company: its own
  // activities are offered and linkable, the others are not.
  auto id = vertrag_anlegen(r.s, zweite, {{"dienstleister", "X"}});
  std::string html = r.seite(pfad(id));
  EXPECT_TRUE(enthaelt(html, "value=\"" + text_id(dort) + "\""));
  EXPECT_FALSE(enthaelt(html, "value=\"" + text_id(eigene) + "\""));
  EXPECT_TRUE(enthaelt(html, "die im Auftrag von Zweite GmbH"));
  // Both ids are posted, the foreign one first. It is dropped without a form error: the save still
  // redirects, and just the contract's own company decides what may be linked.
  auto res = r.b.post(pfad(id), avv_form({{"dienstleister", "X"}}, {text_id(eigene), text_id(dort)}));
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(links_von(r.s, id), (std::vector<std::int64_t>{dort}));
}

TEST(AvvBearbeiten, UnbekannteIdsUndMethoden) {
  AvvRegister r;
  // No company has the id 999, so this row exists but belongs to nobody. It has to be answered
  // like an unknown contract.
  auto ohne_mandant = vertrag_anlegen(r.s, 999, {{"dienstleister", "Waise"}});
  struct Fall {
    const char* methode;
    std::string pfad;
    int status;
  };
  // The last address has 21 digits, more than a 64-bit id can hold, and must end as an ordinary
  // 404 instead of a failed conversion. Opening the delete address with GET gives 405, since
  // deleting is done by POST.
  const Fall faelle[] = {
      {"GET", "/av-vertraege/77", 404},
      {"POST", "/av-vertraege/77", 404},
      {"GET", pfad(ohne_mandant), 404},
      {"POST", pfad(ohne_mandant), 404},
      {"GET", "/av-vertraege/abc", 404},
      {"GET", "/av-vertraege/1/loeschen", 405},
      {"GET", "/av-vertraege/123456789012345678901", 404},
  };
  // The posted form is valid, so a 404 for a POST comes from the id and not from a form error,
  // which would be answered with 200.
  for (const auto& f : faelle) {
    auto res = std::string(f.methode) == "GET" ? r.b.get(f.pfad)
                                               : r.b.post(f.pfad, avv_form({{"dienstleister", "Neu"}}));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, f.status) << f.methode << " " << f.pfad;
  }
  EXPECT_EQ(avv_zeile(r.s, ohne_mandant)["dienstleister"], "Waise");
}

TEST(AvvBearbeiten, LoeschenNurFuerAdministratoren) {
  AvvRegister r;
  auto web = verarbeitung_anlegen(r.s, r.mid,
                                  {{"nr", "V-001"}, {"bezeichnung", "Web"}, {"auftragsverarbeiter", "Host"}});
  auto id = vertrag_anlegen(r.s, r.mid, {{"dienstleister", "Host"}}, {web});
  auto bleibt = vertrag_anlegen(r.s, r.mid, {{"dienstleister", "Anderer"}, {"status", "Gekündigt"}}, {web});
  // The starting point: the active contract covers the activity, so neither the register's box nor
  // the company page reports it. The terminated contract beside it does not count.
  EXPECT_TRUE(ohne_vertrag(r.seite()).empty());
  EXPECT_FALSE(enthaelt(r.mandant_seite(), AVV_LUECKE));

  auto anna = r.s.angemeldet("anna", "geheim123", false);
  auto res = anna.post(pfad(id, "/loeschen"), {});
  ASSERT_EQ(res->status, 403);
  EXPECT_TRUE(enthaelt(res->body, "Zugriff verweigert"));
  // Both rows and the link are still there, so the refusal came before anything was deleted.
  EXPECT_EQ(anzahl(r.s, "avv"), 2);
  EXPECT_EQ(links_von(r.s, id), (std::vector<std::int64_t>{web}));

  res = r.b.post(pfad(id, "/loeschen"), {});
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/av-vertraege");
  // avv_zeile gives an empty map when there is no row with the id.
  EXPECT_TRUE(avv_zeile(r.s, id).empty());
  EXPECT_TRUE(links_von(r.s, id).empty());
  // The same activity is linked to both contracts. Removing links by activity instead of by
  // contract would lose this one too.
  EXPECT_EQ(links_von(r.s, bleibt), (std::vector<std::int64_t>{web}));
  // The activity names a processor and is linked only to a terminated
  // contract now: it is missing a contract again.
  EXPECT_EQ(ohne_vertrag(r.seite()), (std::vector<std::int64_t>{web}));
  EXPECT_TRUE(enthaelt(offener_punkt(r.mandant_seite(), web), AVV_LUECKE));

  // Deleting it again, or an id that never existed, changes nothing and redirects the same way.
  for (auto nochmal : {id, std::int64_t{4242}}) {
    res = r.b.post(pfad(nochmal, "/loeschen"), {});
    ASSERT_EQ(res->status, 302);
    EXPECT_EQ(res->get_header_value("Location"), "/av-vertraege");
  }
  EXPECT_EQ(anzahl(r.s, "avv"), 1);
  EXPECT_EQ(anzahl(r.s, "verarbeitung"), 1);
}

TEST(AvvBearbeiten, DatenbankfehlerBeimVerknuepfenLaesstAllesUnveraendert) {
  AvvRegister r;
  auto a = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "A"}});
  auto b = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "B"}});
  auto id = vertrag_anlegen(r.s, r.mid, {{"dienstleister", "Alt"}}, {a});
  {
    // The links are written after the contract row: a failing link insert
    // must take the contract's insert or update with it.
    auto con = r.s.db();
    // The trigger is part of the database schema, so it also fires for the server's own
    // connections. It refuses links to b and lets links to a through, which makes the save fail
    // partway and not at its first statement.
    con.skript(
        "CREATE TRIGGER kein_link BEFORE INSERT ON avv_verarbeitung "
        "WHEN NEW.verarbeitung_id = " +
        text_id(b) + " BEGIN SELECT RAISE(ABORT, 'Link gesperrt'); END;");
  }
  auto vorher = avv_zeile(r.s, id);
  auto res = r.b.post("/av-vertraege", avv_form({{"dienstleister", "Neu"}}, {text_id(a), text_id(b)}));
  ASSERT_EQ(res->status, 500);
  EXPECT_TRUE(enthaelt(res->body, "Die Datenbank konnte nicht gelesen oder geschrieben werden"));
  // One contract and one link are what the fixture stored. A second contract here would be a "Neu"
  // left behind without its complete links.
  EXPECT_EQ(anzahl(r.s, "avv"), 1);
  EXPECT_EQ(anzahl(r.s, "avv_verarbeitung"), 1);

  // Here the row is updated and the old link to a has to give way before b fails. Both the old
  // values and the removed link must be back afterwards.
  res = r.b.post(pfad(id), avv_form({{"dienstleister", "Geändert"}}, {text_id(b)}));
  ASSERT_EQ(res->status, 500);
  EXPECT_EQ(avv_zeile(r.s, id), vorher);
  EXPECT_EQ(links_von(r.s, id), (std::vector<std::int64_t>{a}));
}
