// The print view over HTTP: title by role, master data, one block per
// activity with the fields that are left out, the order of the activities,
// the open-points warning and the three annexes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "test_export_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The print-v tables of the page, in page order.
std::vector<std::string> bloecke(const std::string& html) {
  // Master data, activities and annex entries share this table class. Over a whole page, index 0
  // is therefore the master data and the activities start at index 1.
  std::vector<std::string> r;
  const std::string anfang = "<table class=\"print-v\">";
  // Continuing at p + 1 moves past the tag just found. Each piece keeps its opening tag but ends
  // before its closing one.
  for (size_t p = html.find(anfang); p != std::string::npos; p = html.find(anfang, p + 1)) {
    size_t e = html.find("</table>", p);
    r.push_back(html.substr(p, e - p));
  }
  return r;
}

// The heading row that spans both columns of a block.
std::string block_kopf(const std::string& block) {
  std::smatch m;
  // The heading is captured up to the next tag and stays escaped, so expected headings need
  // entities such as &lt; where the name has special characters.
  std::regex re("<th colspan=\"2\"[^>]*>([^<]*)</th>");
  return std::regex_search(block, m, re) ? m[1].str() : "<fehlt>";
}

// The value cell of the row with this header, or "<fehlt>".
std::string reihe(const std::string& block, const std::string& kopf) {
  // The header must match completely. The value comes back as raw HTML, with its entities and line
  // breaks, and an existing but empty cell gives "" instead of "<fehlt>".
  const std::string such = "<tr><th>" + kopf + "</th><td>";
  size_t p = block.find(such);
  if (p == std::string::npos) return "<fehlt>";
  p += such.size();
  return block.substr(p, block.find("</td></tr>", p) - p);
}

// The block whose heading row reads kopf.
std::string block_mit(const std::string& html, const std::string& kopf) {
  // With equal headings the first block wins. A missing block gives "", and reihe then reports
  // "<fehlt>" for every header, so assert that the block exists before expecting rows to be
  // absent.
  for (const auto& b : bloecke(html))
    if (block_kopf(b) == kopf) return b;
  return "";
}

// Members are initialised in the order of their declaration, and b is made from s, so s must stay
// first. Each test gets its own fixture and with it its own server.
struct Druck : ::testing::Test {
  TestServer s;
  Browser b = s.angemeldet();

  std::string seite(std::int64_t mid) {
    auto r = b.get(pfad(mid, "/druck"));
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // string. A missing response is therefore recorded as a failure and handled by the explicit
    // return; a wrong status is recorded too, but the body is still returned.
    EXPECT_TRUE(r);
    if (!r) return "";
    EXPECT_EQ(r->status, 200);
    return r->body;
  }
};

const char* const TITEL_V = "Verzeichnis von Verarbeitungstätigkeiten (Art. 30 Abs. 1 DSGVO)";
const char* const TITEL_AV =
    "Verzeichnis zu allen Kategorien von im Auftrag eines Verantwortlichen durchgeführten Tätigkeiten der "
    "Verarbeitung (Art. 30 Abs. 2 DSGVO)";

// An activity without gaps for a controller (no processor named).
Werte vollstaendig(const std::string& nr, const std::string& bez) {
  // OhneOffenePunkteKeineWarnung proves that these values yield no open point. OffenePunkteZaehlen
  // relies on that and overwrites single entries to add points one at a time.
  return {{"nr", nr},
          {"bezeichnung", bez},
          {"zweck", "Z"},
          {"betroffene", "B"},
          {"datenkategorien", "D"},
          {"empfaenger", "E"},
          {"drittland", "keine"},
          {"loeschfrist", "7 Jahre"},
          {"toms", "Eigene"},
          {"besondere", "Nein"},
          {"dsfa", "Nein"},
          {"status", "Aktiv"}};
}

}  // namespace

TEST_F(Druck, LeeresUnternehmen) {
  // Only the name is given; the ampersand in it checks the escaping in the master data below.
  auto mid = firma_anlegen(s, {{"name", "Leer & Co"}});
  auto html = seite(mid);
  EXPECT_TRUE(enthaelt_text(html, std::string("<title>") + TITEL_V));
  EXPECT_TRUE(enthaelt_text(html, std::string("<h1>") + TITEL_V + "</h1>"));
  EXPECT_TRUE(enthaelt_text(html, "Drucken / als PDF speichern"));
  auto bl = bloecke(html);
  // With no activities, contracts or audits, their sections print a note and no table, so a single
  // block remains. The assertion also protects the access to bl[0].
  ASSERT_EQ(bl.size(), 1u) << "nur die Stammdaten";
  EXPECT_EQ(reihe(bl[0], "Name"), "Leer &amp; Co");
  EXPECT_EQ(reihe(bl[0], "Rolle"), "Verantwortlicher");
  for (const char* k :
       {"Anschrift", "Kontakt", "Datenschutzbeauftragter", "Gemeinsam Verantwortliche / Vertreter"})
    EXPECT_EQ(reihe(bl[0], k), "–") << k;
  EXPECT_EQ(reihe(bl[0], "Stand"), heute_deutsch());
  EXPECT_TRUE(enthaelt_text(html, "<p class=\"err\">Noch nicht erfasst.</p>"));
  EXPECT_TRUE(enthaelt_text(html, "<p class=\"err\">Noch kein AV-Vertrag erfasst.</p>"));
  EXPECT_TRUE(enthaelt_text(html, "<p class=\"err\">Noch kein Audit erfasst.</p>"));
  // Address and contact are missing: two open points.
  EXPECT_TRUE(
      enthaelt_text(html,
                    "Achtung: 2 offene Punkte (Pflichtangaben fehlen oder Prüfpunkte offen) – Verzeichnis "
                    "vor der Weitergabe vervollständigen."));
}

TEST_F(Druck, TitelUndAuftraggeberNachRolle) {
  struct Fall {
    std::string rolle;
    std::string titel;
    std::string auftraggeber;  // expected row value, "<fehlt>" when left out
  } faelle[] = {
      {"Verantwortlicher", TITEL_V, "<fehlt>"},
      {"Auftragsverarbeiter", TITEL_AV, "–"},
      {"", TITEL_V, "<fehlt>"},  // an empty role of an old database counts as controller
  };
  // Each case runs on its own server with its own login, so no company of an earlier case is in
  // its data.
  for (const auto& f : faelle) {
    TestServer t;
    Browser br = t.angemeldet();
    auto mid = firma_anlegen(t, {{"rolle", f.rolle}});
    taetigkeit_anlegen(t, mid, {{"nr", "V-001"}, {"bezeichnung", "Kunden"}});
    auto html = br.get(pfad(mid, "/druck"))->body;
    EXPECT_TRUE(enthaelt_text(html, "<h1>" + f.titel + "</h1>")) << f.rolle;
    auto block = block_mit(html, "V-001 – Kunden");
    // For a processor the row shows even when empty, with a dash. For a controller an empty value
    // drops the row; FelderEinerTaetigkeit covers the filled one.
    EXPECT_EQ(reihe(block, "Auftraggeber (nur bei Rolle Auftragsverarbeiter)"), f.auftraggeber) << f.rolle;
  }
}

TEST_F(Druck, FelderEinerTaetigkeit) {
  auto mid = firma_anlegen(s);
  // The dash in av_vertrag and the empty herkunft both count as not filled. The same dash in
  // besondere is printed, because that is a main field.
  taetigkeit_anlegen(s, mid,
                     {{"nr", "V-001"},
                      {"bezeichnung", "Kunden <Verwaltung>"},
                      {"zweck", "Zeile 1\nZeile 2"},
                      {"av_vertrag", "–"},
                      {"automatisiert", "Ja"},
                      {"herkunft", ""},
                      {"ki_einsatz", "Chatbot"},
                      {"auftraggeber", "Firma X"},
                      {"letzte_pruefung", "2025-03-01"},
                      {"status", "Archiviert"},
                      {"besondere", "–"}});
  auto html = seite(mid);
  auto block = block_mit(html, "V-001 – Kunden &lt;Verwaltung&gt;");
  ASSERT_FALSE(block.empty());
  // Number and name already form the heading of the block and are not repeated as rows.
  EXPECT_EQ(reihe(block, "Nr."), "<fehlt>");
  EXPECT_EQ(reihe(block, "Bezeichnung der Verarbeitungstätigkeit"), "<fehlt>");
  // The line break stays a plain newline in the cell, whereas the annexes separate their entries
  // with <br>.
  EXPECT_EQ(reihe(block, "Zweck der Verarbeitung"), "Zeile 1\nZeile 2");
  EXPECT_EQ(reihe(block, "Rechtsgrundlage"), "–");  // main fields show when empty
  EXPECT_EQ(reihe(block, "Besondere Datenkategorien (Art. 9/10)?"), "–");
  // Additional fields only when filled with something other than the dash.
  EXPECT_EQ(reihe(block, "AV-Vertrag nach Art. 28 abgeschlossen?"), "<fehlt>");
  EXPECT_EQ(reihe(block, "Herkunft der Daten"), "<fehlt>");
  EXPECT_EQ(reihe(block, "Automatisierte Entscheidung / Profiling (Art. 22)?"), "Ja");
  EXPECT_EQ(reihe(block, "KI-Einsatz (KI-Verordnung (EU) 2024/1689)"), "Chatbot");
  // A filled client field shows for a controller as well.
  EXPECT_EQ(reihe(block, "Auftraggeber (nur bei Rolle Auftragsverarbeiter)"), "Firma X");
  // Dates as stored, not in the German form; archived entries print as any other.
  EXPECT_EQ(reihe(block, "Zuletzt geprüft am"), "2025-03-01");
  EXPECT_EQ(reihe(block, "Status"), "Archiviert");
  // Notizen was not set at all and still shows with a dash, so it is treated like a main field.
  EXPECT_EQ(reihe(block, "Notizen"), "–");
  // Catalogue order: the rows follow FIELDS.
  EXPECT_LT(block.find("Zweck der Verarbeitung"), block.find("Rechtsgrundlage"));
  EXPECT_LT(block.find("Status"), block.find("Notizen"));
}

TEST_F(Druck, ReihenfolgeNachNummerAlsText) {
  auto mid = firma_anlegen(s);
  // Created out of order, with one number twice and one empty. As text V-1000 comes before V-101,
  // because the fifth character decides: 0 is less than 1. The empty number sorts first.
  for (const char* nr : {"V-101", "V-010", "V-1000", "V-009", "", "V-010"})
    taetigkeit_anlegen(s, mid, {{"nr", nr}, {"bezeichnung", std::string("T") + nr}});
  auto bl = bloecke(seite(mid));
  std::vector<std::string> koepfe;
  // Index 0 is the master data. The company has no contracts or audits, so all further blocks are
  // activities.
  for (size_t i = 1; i < bl.size(); ++i) koepfe.push_back(block_kopf(bl[i]));
  // Equal numbers keep the order of their ids.
  EXPECT_EQ(koepfe, (std::vector<std::string>{" – T", "V-009 – TV-009", "V-010 – TV-010", "V-010 – TV-010",
                                              "V-1000 – TV-1000", "V-101 – TV-101"}));
  // Another company's activity is not printed.
  auto andere = firma_anlegen(s, {{"name", "Andere"}});
  taetigkeit_anlegen(s, andere, {{"nr", "V-001"}, {"bezeichnung", "Fremd"}});
  EXPECT_FALSE(enthaelt_text(seite(mid), "Fremd"));
}

TEST_F(Druck, OffenePunkteZaehlen) {
  // Address and contact are filled so that the two open points seen in LeeresUnternehmen do not
  // enter the count.
  auto mid = firma_anlegen(s, {{"anschrift", "Gasse 1"}, {"kontakt", "Tel"}});
  // Archived: seven mandatory labels and the impact-assessment point, but no
  // contract point although a processor is named.
  taetigkeit_anlegen(s, mid,
                     {{"nr", "V-001"},
                      {"bezeichnung", "Alt"},
                      {"dsfa", "Prüfen"},
                      {"auftragsverarbeiter", "Hoster"},
                      {"status", "Archiviert"}});
  // Complete except for two changes: a named processor, which needs a contract, and a reference to
  // the general TOMs, which needs recorded ones.
  auto w = vollstaendig("V-002", "Kunden");
  w["auftragsverarbeiter"] = "IT GmbH";
  w["toms"] = "Siehe allgemeine TOMs (Anhang)";
  auto vid = taetigkeit_anlegen(s, mid, w);
  // The active contract is linked to the activity and covers its processor, so only the TOM
  // reference adds a point: 8 + 1 = 9.
  auto avv = vertrag_anlegen(s, mid, {{"dienstleister", "IT GmbH"}, {"status", "Aktiv"}}, {vid});
  // 8 gaps + 1 for the TOM reference while no TOMs are recorded.
  EXPECT_TRUE(enthaelt_text(seite(mid), "Achtung: 9 offene Punkte"));
  // A terminated contract no longer counts: the active activity gets its point.
  {
    // The status is changed directly in the database. The commit makes it visible to the server,
    // and the braces end the connection before the page is requested again.
    auto con = s.db();
    con.ausfuehren("UPDATE avv SET status = 'Gekündigt' WHERE id = ?", {static_cast<long long>(avv)});
    con.commit();
  }
  // 9 + 1 = 10. The archived activity names a processor without any contract as well, yet adds
  // nothing.
  EXPECT_TRUE(enthaelt_text(seite(mid), "Achtung: 10 offene Punkte"));
  // Recorded TOMs remove the reference point.
  toms_speichern(s, mid, R"({"auswahl": ["Alarmanlage"], "ergaenzung": {}})");
  // 10 - 1 = 9: the eight gaps of the archived activity and the missing contract remain.
  EXPECT_TRUE(enthaelt_text(seite(mid), "Achtung: 9 offene Punkte"));
}

TEST_F(Druck, OhneOffenePunkteKeineWarnung) {
  auto mid = firma_anlegen(s, {{"anschrift", "Gasse 1"}, {"kontakt", "Tel"}});
  // No TOMs are recorded here either, but the activity states its own instead of referring to the
  // annex, so no point arises.
  taetigkeit_anlegen(s, mid, vollstaendig("V-001", "Kunden"));
  auto html = seite(mid);
  EXPECT_FALSE(enthaelt_text(html, "Achtung:"));
  EXPECT_FALSE(enthaelt_text(html, "class=\"err noprint\""));
}

TEST_F(Druck, TomAnhang) {
  auto mid = firma_anlegen(s);
  // Stored order differs from the catalogue; the overview uses the catalogue's.
  toms_speichern(
      s, mid,
      R"({"auswahl": ["Schlüsselregelung bzw. Schlüsselbuch", "Alarmanlage", "Tägliche Datensicherung"], )"
      R"("ergaenzung": {"zutritt": "", "verfuegbarkeit": "  NAS im Keller  "}})");
  auto html = seite(mid);
  EXPECT_FALSE(enthaelt_text(html, "Noch nicht erfasst."));
  // Cutting at the annex heading drops the master data and activities, so that bl[0] is the table
  // of measures. If the heading is missing, substr throws and the test fails.
  auto anhang = html.substr(html.find("Anhang: Technische und organisatorische Maßnahmen (Art. 32 DSGVO)"));
  EXPECT_TRUE(
      enthaelt_text(anhang, "Diese Maßnahmen gelten für alle oben angeführten Verarbeitungstätigkeiten."));
  auto bl = bloecke(anhang);
  ASSERT_FALSE(bl.empty());
  // Each chosen measure gets a bullet and a trailing <br>. The empty supplement for zutritt adds
  // nothing after them.
  EXPECT_EQ(reihe(bl[0], "Zutrittskontrolle (Räume)"),
            "• Schlüsselregelung bzw. Schlüsselbuch<br>• Alarmanlage<br>");
  // The supplement follows the last measure, without a bullet and without the blanks around it.
  EXPECT_EQ(reihe(bl[0], "Verfügbarkeit und Wiederherstellung"),
            "• Tägliche Datensicherung<br>NAS im Keller");
  // A category with neither a chosen measure nor a supplement gets no row.
  EXPECT_EQ(reihe(bl[0], "Zugangskontrolle (IT-Systeme)"), "<fehlt>");
  // The TOM annex begins on a new printed page.
  auto pos = html.find("Anhang: Technische");
  // Searching backwards from the heading finds the nearest section start before it, so the page
  // break must belong to this section and not to an earlier one.
  auto sec = html.rfind("<section", pos);
  ASSERT_NE(sec, std::string::npos);
  EXPECT_TRUE(enthaelt_text(html.substr(sec, pos - sec), "page-break-before:always"));
}

TEST_F(Druck, VertragsAnhang) {
  auto mid = firma_anlegen(s);
  // Created and linked in the reverse order of their numbers, so the sorted list expected in the
  // contract block cannot come from the ids or the links.
  auto v1 = taetigkeit_anlegen(s, mid, {{"nr", "V-002"}, {"bezeichnung", "Personal"}});
  auto v2 = taetigkeit_anlegen(s, mid, {{"nr", "V-001"}, {"bezeichnung", "Kunden"}});
  // The terminated contract is created first and its name also comes first in the alphabet, so
  // only the status can move bit GmbH ahead of it.
  vertrag_anlegen(s, mid,
                  {{"dienstleister", "Alt GmbH"},
                   {"status", "Gekündigt"},
                   {"leistung", "Hosting"},
                   {"vertrag_vom", "2024-05-06"},
                   {"naechste_pruefung", "2026-01-31"},
                   {"notizen", "N"},
                   {"drittland", "USA"},
                   {"ablage", "Ordner 3"}},
                  {v1, v2});
  vertrag_anlegen(s, mid, {{"dienstleister", "bit GmbH"}, {"status", "Aktiv"}});
  auto html = seite(mid);
  EXPECT_FALSE(enthaelt_text(html, "Noch kein AV-Vertrag erfasst."));
  auto anhang = html.substr(html.find("Anhang: AV-Verträge (Art. 28 DSGVO)"));
  EXPECT_TRUE(enthaelt_text(anhang,
                            "Register der Verträge mit Auftragsverarbeitern; die Verträge selbst liegen am "
                            "jeweils angegebenen Ablageort."));
  auto bl = bloecke(anhang);
  // The cut runs to the end of the page and not just to the end of this annex, hence at least two
  // blocks.
  ASSERT_GE(bl.size(), 2u);
  // Active contracts first.
  EXPECT_EQ(block_kopf(bl[0]), "bit GmbH – Aktiv");
  EXPECT_EQ(block_kopf(bl[1]), "Alt GmbH – Gekündigt");
  // Without optional values: only the rows that always show.
  EXPECT_EQ(reihe(bl[0], "Leistung / Zweck"), "<fehlt>");
  EXPECT_EQ(reihe(bl[0], "Vertrag vom"), "–");
  EXPECT_EQ(reihe(bl[0], "Ablageort des Vertrags"), "–");
  EXPECT_EQ(reihe(bl[0], "Drittland / Garantien"), "<fehlt>");
  EXPECT_EQ(reihe(bl[0], "Nächste Prüfung"), "<fehlt>");
  EXPECT_EQ(reihe(bl[0], "Verarbeitungstätigkeiten"), "–");
  EXPECT_EQ(reihe(bl[0], "Notizen"), "<fehlt>");
  EXPECT_EQ(reihe(bl[1], "Leistung / Zweck"), "Hosting");
  // Contract dates appear in the German form, unlike the date fields of an activity, which print
  // as stored.
  EXPECT_EQ(reihe(bl[1], "Vertrag vom"), "06.05.2024");
  EXPECT_EQ(reihe(bl[1], "Ablageort des Vertrags"), "Ordner 3");
  EXPECT_EQ(reihe(bl[1], "Drittland / Garantien"), "USA");
  EXPECT_EQ(reihe(bl[1], "Nächste Prüfung"), "31.01.2026");
  EXPECT_EQ(reihe(bl[1], "Verarbeitungstätigkeiten"), "V-001 Kunden<br>V-002 Personal");
  EXPECT_EQ(reihe(bl[1], "Notizen"), "N");
}

TEST_F(Druck, AuditAnhang) {
  auto mid = firma_anlegen(s);
  // The three audits are created with the years 2024, 2025 and 2023. The expected order, newest
  // first, thus matches neither the order of creation nor its reverse.
  audit_anlegen(s, mid,
                {{"datum", "2024-02-01"},
                 {"art", "Internes Audit"},
                 {"pruefer", "Anna"},
                 {"ergebnis", "Ohne Feststellungen"}});
  audit_anlegen(s, mid,
                {{"datum", "2025-03-01"},
                 {"art", "Externes Audit"},
                 {"pruefer", "Bernd"},
                 {"umfang", "Alles"},
                 {"ergebnis", "Feststellungen – Maßnahmen offen"},
                 {"feststellungen", "F"},
                 {"massnahmen", "AV-Vertrag anfordern"},
                 {"erledigt_bis", "2025-06-30"},
                 {"naechstes", "2026-03-01"},
                 {"bericht", "\\\\server\\a.pdf"}});
  audit_anlegen(s, mid, {{"datum", "2023-01-01"}, {"art", "Sonstige Prüfung"}, {"massnahmen", "Schulung"}});
  auto html = seite(mid);
  EXPECT_FALSE(enthaelt_text(html, "Noch kein Audit erfasst."));
  auto anhang =
      html.substr(html.find("Anhang: Audits und Überprüfungen (Art. 5 Abs. 2, Art. 32 Abs. 1 lit. d DSGVO)"));
  auto bl = bloecke(anhang);
  ASSERT_EQ(bl.size(), 3u);
  EXPECT_EQ(block_kopf(bl[0]), "01.03.2025 – Externes Audit");
  EXPECT_EQ(block_kopf(bl[1]), "01.02.2024 – Internes Audit");
  EXPECT_EQ(block_kopf(bl[2]), "01.01.2023 – Sonstige Prüfung");
  EXPECT_EQ(reihe(bl[0], "Durchgeführt von"), "Bernd");
  EXPECT_EQ(reihe(bl[0], "Umfang"), "Alles");
  EXPECT_EQ(reihe(bl[0], "Ergebnis"), "Feststellungen – Maßnahmen offen");
  EXPECT_EQ(reihe(bl[0], "Feststellungen"), "F");
  // The completion date has no row of its own but is appended to the measures in brackets. The
  // third audit has no such date and shows the bare text.
  EXPECT_EQ(reihe(bl[0], "Maßnahmen"), "AV-Vertrag anfordern (erledigt bis 30.06.2025)");
  EXPECT_EQ(reihe(bl[0], "Nächstes Audit"), "01.03.2026");
  EXPECT_EQ(reihe(bl[0], "Bericht / Nachweise"), "\\\\server\\a.pdf");
  // Optional rows stay out; auditor and result always show.
  for (const char* k : {"Umfang", "Feststellungen", "Maßnahmen", "Nächstes Audit", "Bericht / Nachweise"})
    EXPECT_EQ(reihe(bl[1], k), "<fehlt>") << k;
  EXPECT_EQ(reihe(bl[1], "Durchgeführt von"), "Anna");
  // The auditor is missing, yet the row is there with an empty cell, not with the dash used in
  // other blocks.
  EXPECT_EQ(reihe(bl[2], "Durchgeführt von"), "");
  EXPECT_EQ(reihe(bl[2], "Maßnahmen"), "Schulung");
}

TEST_F(Druck, UnbekanntesUnternehmenUndAnmeldung) {
  auto mid = firma_anlegen(s);
  // Both requests are logged in, so the 404 comes from the company id: one that was not created,
  // and one that is not a number.
  EXPECT_EQ(b.get(pfad(mid + 1, "/druck"))->status, 404);
  EXPECT_EQ(b.get("/mandant/x/druck")->status, 404);
  // A new browser without a login is sent to the login page, even though this company exists.
  auto fremd = s.browser().get(pfad(mid, "/druck"));
  ASSERT_TRUE(fremd);
  EXPECT_EQ(fremd->status, 302);
  EXPECT_TRUE(enthaelt_text(fremd->get_header_value("Location"), "/login"));
}
