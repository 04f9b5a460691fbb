// Viewing, editing and deleting one audit over HTTP: the edit page, the
// stamps of a save, errors, unknown ids, and deletion for administrators only.
#include "test_audit_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The form of the edit page as the browser would send it, with changes.
httplib::Params formular(const std::string& html, const Felder& aenderungen = {}) {
  // A key in aenderungen wins over the value read from the page; a change whose key is not in
  // AUDIT_KEYS is not sent. A field that the page lacks goes out as "<fehlt>", so it shows up in a
  // later comparison instead of passing as an empty entry.
  httplib::Params p;
  for (const auto& key : AUDIT_KEYS) {
    auto it = aenderungen.find(key);
    p.emplace(key, it != aenderungen.end() ? it->second : feldwert(html, key).value_or("<fehlt>"));
  }
  return p;
}

std::string pfad(std::int64_t aid, const std::string& rest = "") {
  return "/audits/" + std::to_string(aid) + rest;
}

// The values are picked to strain the way through HTML and back: a line break, double quotes,
// backslashes and a date in basic form. The open result also makes the log's warning appear until
// a save changes it.
const Felder GESPEICHERT = {{"datum", "2025-03-01"},
                            {"art", "Internes Audit"},
                            {"pruefer", "Maria Huber"},
                            {"umfang", "VVT\nTOMs"},
                            {"ergebnis", AUDIT_MASSNAHMEN_OFFEN},
                            {"feststellungen", "Vertrag \"fehlt\""},
                            {"massnahmen", "anfordern"},
                            {"erledigt_bis", "20250430"},
                            {"naechstes", "2026-03-01"},
                            {"bericht", R"(\\server\a)"}};

}  // namespace

TEST(AuditBearbeiten, SeiteZeigtGespeicherteWerte) {
  AuditLog t;
  auto aid = audit_einfuegen(t.s, t.mid, GESPEICHERT);
  for (bool admin : {true, false}) {
    Browser& b = admin ? t.admin : t.anna;
    auto res = b.get(pfad(aid));
    ASSERT_EQ(res->status, 200);
    const std::string& html = res->body;
    EXPECT_TRUE(enthaelt_text(html, "<title>Audits</title>"));
    EXPECT_TRUE(enthaelt_text(html, "<h2>Audit bearbeiten</h2>"));
    // The quote right after the id matters: the delete form's action goes on with /loeschen and so
    // cannot satisfy this check.
    EXPECT_TRUE(enthaelt_text(html, "<form method=\"post\" action=\"/audits/" + std::to_string(aid) + "\""));
    // A date in basic form is shown in the date input as YYYY-MM-DD.
    for (const auto& [k, v] : GESPEICHERT) EXPECT_EQ(feldwert(html, k), datum_fuer_eingabe(v).value_or(v)) << k;
    EXPECT_TRUE(enthaelt_text(html,
                              "<p class=\"muted\">Erfasst am 2025-01-02 03:04:05 von erfasser · zuletzt "
                              "geändert am 2025-01-02 03:04:05 von erfasser</p>"));
    EXPECT_TRUE(enthaelt_text(html, "<a class=\"btn secondary\" href=\"/audits\">Abbrechen</a>"));
    // Neither status box, nor table, nor the review check box.
    EXPECT_EQ(status_box(html), "");
    EXPECT_FALSE(enthaelt_text(html, "Bisherige Audits"));
    EXPECT_EQ(element(html, "alle_geprueft"), "");
    // The delete form for administrators only, with its browser question.
    EXPECT_EQ(
        enthaelt_text(html, "<form method=\"post\" action=\"/audits/" + std::to_string(aid) +
                                "/loeschen\" class=\"noprint\" onsubmit=\"return confirm('Audit-Nachweis "
                                "wirklich löschen?');\"><button type=\"submit\" class=\"danger\">Audit "
                                "löschen</button></form>"),
        admin)
        << html;
  }
}

TEST(AuditBearbeiten, AlteZeileOhneStempel) {
  AuditLog t;
  auto aid = audit_einfuegen(t.s, t.mid, {{"datum", "2025-03-01"}, {"pruefer", "P"}});
  {
    // audit_einfuegen fills every stamp, so an old row has to be made by blanking three of them
    // afterwards; created keeps its value. The commit makes the change visible to other
    // connections before the page is fetched.
    auto con = t.s.db();
    con.ausfuehren("UPDATE audit SET benutzer = '', updated = '', updated_von = '' WHERE id = ?",
                   {static_cast<long long>(aid)});
    con.commit();
  }
  std::string html = t.anna.get(pfad(aid))->body;
  // The closing tag directly after the dash proves two things: an empty user is shown as –, and
  // the part about the last change is left out.
  EXPECT_TRUE(enthaelt_text(html, "<p class=\"muted\">Erfasst am 2025-01-02 03:04:05 von –</p>")) << html;
}

TEST(AuditBearbeiten, SpeichernStempeltUndMarkiertNichts) {
  AuditLog t;
  auto vid = verarbeitung_anlegen(
      t.s, t.mid, {{"bezeichnung", "A"}, {"status", "Aktiv"}, {"letzte_pruefung", "2024-01-01"}});
  auto aid = audit_einfuegen(t.s, t.mid, GESPEICHERT);
  std::string html = t.anna.get(pfad(aid))->body;
  // Even a changed date and a forged review box mark nothing.
  auto form = formular(html, {{"datum", " 2025-04-02 "},
                              {"ergebnis", "Feststellungen – Maßnahmen erledigt"},
                              {"art", "gibt es nicht"}});
  // formular passes on AUDIT_KEYS only, so the review box has to be added by hand.
  form.emplace("alle_geprueft", "1");
  auto res = t.anna.post(pfad(aid), form);
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/audits");
  auto a = audit_zeilen(t.s).at(0);
  EXPECT_EQ(a["datum"], "2025-04-02");
  EXPECT_EQ(a["ergebnis"], "Feststellungen – Maßnahmen erledigt");
  // A posted art that is not in the list neither fails nor keeps the old value "Internes Audit";
  // the first entry of AUDIT_ARTEN is stored.
  EXPECT_EQ(a["art"], AUDIT_ARTEN.front());
  for (const char* k : {"umfang", "feststellungen", "bericht", "pruefer"}) EXPECT_EQ(a[k], GESPEICHERT.at(k)) << k;
  // The date input sent back the same day as YYYY-MM-DD.
  EXPECT_EQ(a["erledigt_bis"], *datum_fuer_eingabe(GESPEICHERT.at("erledigt_bis")));
  // A save leaves the two stamps of the first recording alone and renews the other two. The new
  // time has the 19 characters of YYYY-MM-DDTHH:MM:SS.
  EXPECT_EQ(a["created"], "2025-01-02T03:04:05");
  EXPECT_EQ(a["benutzer"], "erfasser");
  EXPECT_EQ(a["updated_von"], "anna");
  EXPECT_NE(a["updated"], "2025-01-02T03:04:05");
  EXPECT_EQ(a["updated"].size(), 19u);
  EXPECT_EQ(zeile_lesen(t.s, vid)->at("letzte_pruefung"), "2024-01-01");
  EXPECT_TRUE(historie_lesen(t.s, vid).empty());
  // The log shows the change and the edited audit's state.
  std::string log = t.anna.get("/audits")->body;
  EXPECT_FALSE(enthaelt_text(status_box(log), "offenen Maßnahmen"));
  EXPECT_TRUE(enthaelt_text(status_box(log), "<b>Letztes Audit:</b> 02.04.2025"));
}

TEST(AuditBearbeiten, FehlerZeigenDieEingaben) {
  AuditLog t;
  auto aid = audit_einfuegen(t.s, t.mid, GESPEICHERT);
  std::string html = t.anna.get(pfad(aid))->body;
  auto res =
      t.anna.post(pfad(aid), formular(html, {{"pruefer", ""}, {"datum", "31.12.2025"}, {"umfang", "neu"}}));
  ASSERT_EQ(res->status, 200);
  // The whole list is compared, so one post must report both errors, the date before the auditor,
  // and nothing else.
  EXPECT_EQ(meldungen(res->body), (std::vector<std::string>{"Ungültiges Datum bei „Datum des Audits“.",
                                                            "Bitte „Durchgeführt von“ angeben."}));
  EXPECT_EQ(feldwert(res->body, "datum"), "31.12.2025");
  EXPECT_EQ(feldwert(res->body, "umfang"), "neu");
  EXPECT_EQ(feldwert(res->body, "pruefer"), "");
  EXPECT_TRUE(enthaelt_text(res->body, "<h2>Audit bearbeiten</h2>"));
  EXPECT_TRUE(enthaelt_text(res->body, "Erfasst am 2025-01-02 03:04:05 von erfasser"));
  // One bad field blocks the whole save: umfang was valid, yet "neu" must not reach the row, and
  // the stamp of the last change stays.
  auto a = audit_zeilen(t.s).at(0);
  for (const auto& [k, v] : GESPEICHERT) EXPECT_EQ(a[k], v) << k;
  EXPECT_EQ(a["updated_von"], "erfasser");
}

TEST(AuditBearbeiten, UnbekannteIds) {
  AuditLog t;
  auto aid = audit_einfuegen(t.s, t.mid, GESPEICHERT);
  const std::string fremd = std::to_string(aid + 1);
  struct Fall {
    const char* methode;
    std::string pfad;
    int status;
  };
  // Text and a negative number count as unknown ids and give 404. Deleting takes a POST, so a GET
  // on the existing audit's delete path gives 405.
  const Fall faelle[] = {
      {"GET", "/audits/" + fremd, 404}, {"POST", "/audits/" + fremd, 404},    {"GET", "/audits/abc", 404},
      {"GET", "/audits/-1", 404},       {"GET", pfad(aid, "/loeschen"), 405},
  };
  for (const auto& f : faelle) {
    // With no page to read from, formular takes the values from GESPEICHERT. The 404 is thus owed
    // to the id and not to empty required fields.
    auto res =
        std::string(f.methode) == "GET" ? t.anna.get(f.pfad) : t.anna.post(f.pfad, formular("", GESPEICHERT));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, f.status) << f.methode << " " << f.pfad;
  }
  EXPECT_EQ(audit_zeilen(t.s).size(), 1u);
  // An audit whose company is gone cannot be opened either.
  auto weg = audit_einfuegen(t.s, t.mid + 100, GESPEICHERT);
  // The row itself exists, but mid + 100 names no company, so finding the audit by id is not
  // enough to open it.
  EXPECT_EQ(t.anna.get(pfad(weg))->status, 404);
}

TEST(AuditLoeschen, NurFuerAdministratoren) {
  AuditLog t;
  auto aid = audit_einfuegen(t.s, t.mid, GESPEICHERT);
  auto res = t.anna.post(pfad(aid, "/loeschen"), {});
  EXPECT_EQ(res->status, 403);
  EXPECT_TRUE(enthaelt_text(res->body, "Zugriff verweigert"));
  EXPECT_EQ(audit_zeilen(t.s).size(), 1u);
  // Not even an id that does not exist gets past the check.
  EXPECT_EQ(t.anna.post(pfad(aid + 7, "/loeschen"), {})->status, 403);
  // Signed out: the guard sends to the sign-in page, nothing is deleted.
  auto fremd = t.s.browser().post(pfad(aid, "/loeschen"), {});
  EXPECT_EQ(fremd->status, 302);
  EXPECT_EQ(fremd->get_header_value("Location"), "/login");
  EXPECT_EQ(audit_zeilen(t.s).size(), 1u);
}

TEST(AuditLoeschen, LaesstPruefdatenUndHistorie) {
  AuditLog t;
  auto vid = verarbeitung_anlegen(t.s, t.mid, {{"bezeichnung", "A"}, {"status", "Aktiv"}});
  auto keep = audit_einfuegen(t.s, t.mid, {{"datum", "2024-01-01"}, {"pruefer", "Bleibt"}});
  // This audit goes through the form because audit_einfuegen writes to the audit table alone; the
  // review mark and its history entry come from the POST.
  ASSERT_EQ(
      t.admin.post("/audits", {{"datum", "2025-03-01"}, {"pruefer", "P"}, {"alle_geprueft", "1"}})->status,
      200);
  auto aid = audit_zeilen(t.s).back().at("id");
  auto vorher = historie_lesen(t.s, vid);
  // Without this one entry the later check that the history survives would prove nothing.
  ASSERT_EQ(vorher.size(), 1u);

  auto res = t.admin.post("/audits/" + aid + "/loeschen", {});
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/audits");
  auto zeilen = audit_zeilen(t.s);
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_EQ(zeilen[0]["id"], std::to_string(keep));
  // Deleting the audit does not take back what it marked: the review date stays at 2025-03-01 and
  // the history keeps its entry.
  EXPECT_EQ(zeile_lesen(t.s, vid)->at("letzte_pruefung"), "2025-03-01");
  EXPECT_EQ(historie_lesen(t.s, vid).size(), 1u);
  EXPECT_EQ(t.admin.get("/audits/" + aid)->status, 404);
  // An id that does not exist deletes nothing and still leads back to the log.
  res = t.admin.post("/audits/" + aid + "/loeschen", {});
  // Deleting twice ends in the same redirect as the first time, unlike opening the missing audit,
  // which gives 404.
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/audits");
  EXPECT_EQ(audit_zeilen(t.s).size(), 1u);
}
