// The editor's open points: the panel rendered with the form, the check
// route the page script asks while the user types, and the review-date hint.
// The route must give the company page's messages for the same content.
#include <nlohmann/json.hpp>

#include "platform/zeit.h"
#include "register/tom_verweis.h"
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

const Felder VOLLSTAENDIG = {{"bezeichnung", "Lohnverrechnung"},
                             {"zweck", "Abrechnung der Gehälter"},
                             {"betroffene", "Mitarbeiter"},
                             {"datenkategorien", "Name, Bankverbindung"},
                             {"empfaenger", "Finanzamt"},
                             {"drittland", "Keine"},
                             {"loeschfrist", "7 Jahre"},
                             {"toms", "Zutrittskontrolle, Backups"},
                             {"besondere", "Nein"},
                             {"dsfa", "Nein"},
                             {"status", "Aktiv"}};

Felder mit(Felder f, const Felder& aenderungen) {
  for (const auto& [k, v] : aenderungen) f[k] = v;
  return f;
}

nlohmann::json pruefen(Register& r, const std::string& pfad, const httplib::Params& form) {
  auto res = r.b.post(pfad, form);
  if (!res) throw std::runtime_error("keine Antwort von " + pfad);
  EXPECT_EQ(res->status, 200) << pfad;
  EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u) << res->body;
  return nlohmann::json::parse(res->body);
}

std::vector<std::string> texte(const nlohmann::json& antwort) {
  std::vector<std::string> r;
  for (const auto& p : antwort.at("punkte")) r.push_back(p.at("text").get<std::string>());
  return r;
}

// The company page's open points of one activity ("Nr Bezeichnung: a; b").
std::vector<std::string> unternehmen_punkte(Register& r, std::int64_t vid) {
  auto res = r.b.get("/mandant/" + std::to_string(r.mid));
  if (!res) throw std::runtime_error("Unternehmensseite antwortet nicht");
  const std::string marke = "<li><a href=\"/v/" + std::to_string(vid) + "/bearbeiten\">";
  auto a = res->body.find(marke);
  if (a == std::string::npos) return {};
  a = res->body.find("</a>: ", a) + 6;
  std::string zeile = html_entschluesseln(res->body.substr(a, res->body.find("</li>", a) - a));
  std::vector<std::string> r2;
  for (size_t p = 0;;) {
    auto e = zeile.find("; ", p);
    r2.push_back(zeile.substr(p, e == std::string::npos ? std::string::npos : e - p));
    if (e == std::string::npos) break;
    p = e + 2;
  }
  return r2;
}

// The panel as the page renders it: the items' ids, fields and texts.
struct Punkt {
  std::string id, feld, text;
  bool operator==(const Punkt& o) const { return id == o.id && feld == o.feld && text == o.text; }
};
std::vector<Punkt> panel(const std::string& html) {
  std::vector<Punkt> r;
  static const std::regex eins(
      R"re(<li id="(offen-\d+)"><a href="#([a-z_]+)" data-feld="[a-z_]+">([^<]*)</a></li>)re");
  auto a = html.find("<div id=\"offen-inhalt\"");
  auto e = html.find("</section>", a);
  std::string teil = html.substr(a, e - a);
  for (auto it = std::sregex_iterator(teil.begin(), teil.end(), eins); it != std::sregex_iterator(); ++it)
    r.push_back({(*it)[1], (*it)[2], html_entschluesseln((*it)[3])});
  return r;
}

}  // namespace

// The route's messages are the company page's messages after saving the
// same content, in the same order, for each rule of the register.
TEST(EditorOffen, PruefrouteGibtDieMeldungenDerUnternehmensseite) {
  Register r;
  const std::vector<std::pair<std::string, Felder>> faelle = {
      {"nur Bezeichnung", {{"bezeichnung", "Nur ein Titel"}, {"dsfa", "Prüfen"}, {"besondere", "Nein"}}},
      {"vollständig", VOLLSTAENDIG},
      {"besondere ohne Art. 9", mit(VOLLSTAENDIG, {{"besondere", "Ja"}, {"rechtsgrundlage", "Art. 6"}})},
      {"Beispieleintrag", mit(VOLLSTAENDIG, {{"notizen", "Beispieleintrag – anpassen"}, {"zweck", ""}})},
      {"höheres Risiko", mit(VOLLSTAENDIG, {{"dsfa", "Ja"}, {"toms", std::string("  ") + TOM_VERWEIS}})},
      {"Dienstleister ohne Vertrag", mit(VOLLSTAENDIG, {{"auftragsverarbeiter", "Hosting GmbH"}})},
      {"falscher Status wird korrigiert", mit(VOLLSTAENDIG, {{"status", "Erfunden"}, {"dsfa", "Prüfen"}})},
  };
  for (const auto& [name, felder] : faelle) {
    const std::int64_t vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "alt"}});
    auto seite = r.b.get(v_pfad(vid, "bearbeiten"));
    ASSERT_TRUE(seite);
    httplib::Params form = formular_von(seite->body, felder);
    const auto punkte = pruefen(r, v_pfad(vid, "pruefen"), form);
    // Nothing is saved by the check.
    EXPECT_EQ(zeile_lesen(r.s, vid)->at("bezeichnung"), "alt") << name;
    EXPECT_TRUE(historie_lesen(r.s, vid).empty()) << name;
    auto gespeichert = r.b.post(v_pfad(vid, "bearbeiten"), form);
    ASSERT_TRUE(gespeichert);
    ASSERT_EQ(gespeichert->status, 302) << name << gespeichert->body;
    EXPECT_EQ(texte(punkte), unternehmen_punkte(r, vid)) << name;
    // Each message points to a field the form shows.
    for (const auto& p : punkte.at("punkte")) {
      const std::string feld = p.at("feld").get<std::string>();
      EXPECT_FALSE(element(seite->body, feld).empty()) << name << ": " << p.dump();
    }
    // The page rendered again shows the same points, linked and marked.
    auto neu = r.b.get(v_pfad(vid, "bearbeiten"));
    ASSERT_TRUE(neu);
    const auto liste = panel(neu->body);
    ASSERT_EQ(liste.size(), punkte.at("punkte").size()) << name;
    for (size_t i = 0; i < liste.size(); ++i) {
      EXPECT_EQ(liste[i].text, punkte["punkte"][i]["text"].get<std::string>()) << name;
      EXPECT_EQ(liste[i].id, "offen-" + std::to_string(i + 1));
      const std::string feld = element(neu->body, liste[i].feld);
      EXPECT_NE(feld.find("aria-invalid=\"true\""), std::string::npos) << name << feld;
      EXPECT_NE(feld.find(liste[i].id), std::string::npos) << name << feld;
    }
    const bool leer = liste.empty();
    EXPECT_EQ(
        neu->body.find(
            "<p id=\"offen-leer\">Keine offenen Punkte – die Verarbeitungstätigkeit ist vollständig.</p>") !=
            std::string::npos,
        leer)
        << name;
  }
}

// A linked active contract clears the contract message for the stored
// activity; a new one (no id yet) is never linked.
TEST(EditorOffen, VertragDerGespeichertenVerarbeitungZaehlt) {
  Register r;
  const Felder felder = mit(VOLLSTAENDIG, {{"auftragsverarbeiter", "Hosting GmbH"}});
  const std::int64_t vid = verarbeitung_anlegen(r.s, r.mid, felder);
  {
    auto con = r.s.db();
    con.ausfuehren(
        "INSERT INTO avv (mandant_id, dienstleister, leistung, vertrag_vom, status, created) VALUES (?, "
        "'Hosting "
        "GmbH', 'Hosting', '2024-01-01', 'Aktiv', ?)",
        {static_cast<long long>(r.mid), now_iso()});
    con.ausfuehren("INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
                   {con.letzte_id(), static_cast<long long>(vid)});
    con.commit();
  }
  httplib::Params form;
  for (const auto& [k, v] : felder) form.emplace(k, v);
  EXPECT_TRUE(texte(pruefen(r, v_pfad(vid, "pruefen"), form)).empty());
  const auto neu = texte(pruefen(r, r.neu() + "/pruefen", form));
  ASSERT_EQ(neu.size(), 1u);
  EXPECT_EQ(neu[0].rfind("Auftragsverarbeiter: kein aktiver AV-Vertrag", 0), 0u);
}

// The review-date hint follows status and date.
TEST(EditorOffen, PruefhinweisFolgtStatusUndDatum) {
  Register r;
  const long long t = tage_seit_epoche(heute());
  auto tag = [&](long long versatz) { return iso_tag(tag_aus_tagen(t + versatz)); };
  struct Fall {
    std::string status, datum, art, text;
  };
  const std::vector<Fall> faelle = {
      {"Entwurf", "", "keine", "Status „Entwurf“: keine Überprüfung fällig."},
      {"Archiviert", tag(-900), "keine", "Status „Archiviert“: keine Überprüfung fällig."},
      {"Aktiv", "", "ueberfaellig", "Überprüfung fällig: noch kein gültiges Prüfdatum eingetragen."},
      {"Aktiv", tag(-10), "faellig", "Nächste Überprüfung fällig am " + deutsch(tag(356)) + "."},
      {"Aktiv", tag(-365), "faellig", "Nächste Überprüfung fällig am " + deutsch(tag(1)) + "."},
      {"Aktiv", tag(-366), "ueberfaellig", "Überprüfung überfällig seit " + deutsch(tag(0)) + "."},
  };
  for (const auto& f : faelle) {
    const auto antwort = pruefen(r, r.neu() + "/pruefen",
                                 {{"bezeichnung", "x"}, {"status", f.status}, {"letzte_pruefung", f.datum}});
    EXPECT_EQ(antwort["pruefhinweis"]["art"], f.art) << f.status << " " << f.datum;
    EXPECT_EQ(antwort["pruefhinweis"]["text"], f.text) << f.status << " " << f.datum;
    // The page shows the same hint for the stored row without the script.
    const std::int64_t vid = verarbeitung_anlegen(
        r.s, r.mid, {{"bezeichnung", "x"}, {"status", f.status}, {"letzte_pruefung", f.datum}});
    auto seite = r.b.get(v_pfad(vid, "bearbeiten"));
    ASSERT_TRUE(seite);
    EXPECT_NE(seite->body.find("data-art=\"" + f.art + "\" aria-live=\"polite\">" + f.text + "</div>"),
              std::string::npos)
        << f.text;
  }
}

// The check route stands behind the guard like the form: signed out it
// redirects to the sign-in page, a foreign page is refused, an unknown
// activity is not found.
TEST(EditorOffen, PruefrouteHinterDemWaechter) {
  Register r;
  const std::int64_t vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "x"}});
  Browser fremd = r.s.browser();
  auto abgemeldet = fremd.post(v_pfad(vid, "pruefen"), {{"bezeichnung", ""}});
  ASSERT_TRUE(abgemeldet);
  EXPECT_EQ(abgemeldet->status, 302);
  EXPECT_EQ(abgemeldet->get_header_value("Location"), "/login");
  auto quer = r.b.post(v_pfad(vid, "pruefen"), {{"bezeichnung", ""}}, {{"Origin", "http://boese.example"}});
  ASSERT_TRUE(quer);
  EXPECT_EQ(quer->status, 403);
  auto fehlt = r.b.post(v_pfad(vid + 100, "pruefen"), {{"bezeichnung", ""}});
  ASSERT_TRUE(fehlt);
  EXPECT_EQ(fehlt->status, 404);
  auto get = r.b.get(v_pfad(vid, "pruefen"));
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
}
