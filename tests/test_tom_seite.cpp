// The TOM page over HTTP: first visit, saving the document, the bulk
// reference with its history entries, the transaction around both, and what
// the company page and the editor make of recorded TOMs.
#include <nlohmann/json.hpp>

#include <regex>
#include <set>

#include "annexes/tom.h"
#include "register/tom_verweis.h"
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

const std::string GESPEICHERT = "TOMs gespeichert.";
// Begins with a blank because it is appended directly to GESPEICHERT. The 3 is the number of
// activities that get the reference in the bulk test below.
const std::string VERWEIS_SATZ =
    " Bei 3 Verarbeitung(en) ohne TOM-Angabe wurde auf die allgemeinen TOMs verwiesen.";

// The order of the members matters: b and mid are initialised from s, so the server has to be
// declared first. It is then also destroyed last, after the browser that talks to it.
struct TomSeite {
  explicit TomSeite(const std::string& name = "Muster GmbH") : b(s.angemeldet()), mid(mandant_anlegen(s, name)) {}
  TestServer s;
  Browser b;
  std::int64_t mid;
};

struct Haken {
  std::string text;
  bool an;
};

// The measure check boxes of the page, in page order.
std::vector<Haken> haken(const std::string& html) {
  // Matches the page's markup to the letter, including attribute order. If the template changes,
  // the boxes are not found and the list is short or empty rather than an error, which is why the
  // tests check its size.
  static const std::regex re(R"re(<input type="checkbox" name="massnahme" value="([^"]*)"( checked)?>)re");
  std::vector<Haken> r;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
    r.push_back({html_entschluesseln((*it)[1]), (*it)[2].matched});
  return r;
}

// Loses page order and repeats on purpose: the callers compare which measures are ticked, not
// where they stand.
std::set<std::string> angehakt(const std::string& html) {
  std::set<std::string> r;
  for (const auto& h : haken(html))
    if (h.an) r.insert(h.text);
  return r;
}

// The free-text areas of the page: category key -> content, in page order.
std::vector<std::pair<std::string, std::string>> freitexte(const std::string& html) {
  // The content group ends at the first "<", so an area whose text held an unescaped "<" would not
  // match and would be missing from the result. The content is decoded after the match, giving the
  // text as a user sees it.
  static const std::regex re(
      R"re(<textarea name="erg_([a-z]+)" rows="2" placeholder="Weitere Maßnahmen \(optional\)">([^<]*)</textarea>)re");
  std::vector<std::pair<std::string, std::string>> r;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
    r.emplace_back((*it)[1], html_entschluesseln((*it)[2]));
  return r;
}

// The green message box, or nothing.
std::optional<std::string> meldung(const std::string& html) {
  static const std::regex re(R"re(<div class="card ok">([^<]*)</div>)re");
  std::smatch m;
  if (!std::regex_search(html, m, re)) return std::nullopt;
  return html_entschluesseln(m[1]);
}

// The reference check box with its label, or nothing.
std::optional<std::string> verweis_box(const std::string& html) {
  // The result joins the state and the label, for example "[x] Bei 1 Verarbeitung(en) …", so one
  // comparison covers both. Unlike the helpers above, the label is returned as sent, without
  // decoding.
  static const std::regex re(R"re(<label><input type="checkbox" name="verweisen" value="1"( checked)?>([^<]*)</label>)re");
  std::smatch m;
  if (!std::regex_search(html, m, re)) return std::nullopt;
  return std::string(m[1].matched ? "[x]" : "[ ]") + m[2].str();
}

struct TomZeile {
  std::string daten, updated, benutzer;
};

// Reads the stored row from the database itself, so a test can tell what was saved from what the
// page claims. Nothing is returned when the company has no row yet.
std::optional<TomZeile> tom_zeile(TestServer& s, std::int64_t mid) {
  auto con = s.db();
  auto z = con.eine("SELECT * FROM tom WHERE mandant_id = ?", {static_cast<long long>(mid)});
  if (!z) return std::nullopt;
  return TomZeile{z->text("daten"), z->text("updated"), z->text("benutzer")};
}

// Puts a document in place without going through the page, so texts that its form would filter out
// or never produce can be tested. The time is fixed for exact comparison, and the empty user
// leaves out the name on the page. The commit makes the row visible to other connections.
void daten_setzen(TestServer& s, std::int64_t mid, const std::string& daten) {
  auto con = s.db();
  con.ausfuehren("INSERT OR REPLACE INTO tom (mandant_id, daten, updated, benutzer) VALUES (?, ?, ?, '')",
                 {static_cast<long long>(mid), daten, "2024-05-06T07:08:09"});
  con.commit();
}

// Whether step "2. TOMs" of the company page is marked done.
bool schritt_toms_erledigt(Browser& b, std::int64_t mid) {
  auto r = b.get("/mandant/" + std::to_string(mid));
  EXPECT_EQ(r->status, 200);
  auto p = r->body.find("2. TOMs</b>");
  EXPECT_NE(p, std::string::npos);
  // Searches backwards from the heading for the nearest class attribute, so only the markup just
  // before this step is examined and a finished neighbouring step does not count. The tick in the
  // heading must agree with the class.
  auto a = r->body.rfind("class=\"", p);
  bool erledigt = r->body.substr(a, p - a).find("erledigt") != std::string::npos;
  EXPECT_EQ(erledigt, r->body.find("<b>✔ 2. TOMs</b>") != std::string::npos);
  return erledigt;
}

bool hat(const std::string& text, const std::string& teil) { return text.find(teil) != std::string::npos; }

}  // namespace

TEST(TomSeite, OhneUnternehmenZurueckZurStartseite) {
  TestServer s;
  auto b = s.angemeldet();
  // Reading and saving must behave alike without a company. The POST carries a valid measure and
  // the reference flag, so the empty table checked afterwards shows that it was turned away before
  // anything was written.
  for (bool post : {false, true}) {
    auto r = post ? b.post("/toms", {{"massnahme", "Alarmanlage"}, {"verweisen", "1"}}) : b.get("/toms");
    ASSERT_EQ(r->status, 302) << post;
    EXPECT_EQ(r->get_header_value("Location"), "/");
  }
  EXPECT_TRUE(s.db().abfragen("SELECT * FROM tom").empty());
  // Without sign-in the guard answers first.
  auto fremd = s.browser();
  // A search from position 0 that must give 0 is a test for the beginning; the address may carry
  // more after "/login".
  EXPECT_EQ(fremd.get("/toms")->get_header_value("Location").rfind("/login", 0), 0u);
}

TEST(TomSeite, ErsterBesuchZeigtLeerenKatalog) {
  // The ampersand in the name is there for the introduction checked below, which must show it as
  // &amp;.
  TomSeite t("Huber & Söhne");
  auto r = t.b.get("/toms");
  ASSERT_EQ(r->status, 200);
  const auto& html = r->body;
  EXPECT_TRUE(hat(html, "<title>TOMs</title>"));
  EXPECT_TRUE(hat(html, "<a href=\"/\">← Zum Verzeichnis</a>"));
  EXPECT_TRUE(hat(html, "<h1>Technische und organisatorische Maßnahmen (TOMs)</h1>"));
  EXPECT_TRUE(hat(html,
                  "<p class=\"muted\">Gelten für <b>alle</b> Verarbeitungen von Huber &amp; Söhne (Art. 32 DSGVO). "
                  "Einfach anhaken, was zutrifft, und bei Bedarf ergänzen. In den einzelnen Verarbeitungen genügt in "
                  "der Regel der Verweis „Siehe allgemeine TOMs (Anhang)“ (allgemeine Beschreibung nach Art. 30 Abs. "
                  "1 lit. g). Bei Verarbeitungen mit höherem Risiko – z. B. Gesundheitsdaten, Videoüberwachung, "
                  "umfangreiche Kundendaten – im Eintrag zusätzlich die besonderen Maßnahmen angeben („Siehe "
                  "allgemeine TOMs (Anhang); zusätzlich: …“). Die TOMs erscheinen als Anhang in Druckansicht/PDF und "
                  "als eigenes Blatt im Excel-Export.</p>"));
  EXPECT_TRUE(hat(html, "<form method=\"post\" action=\"/toms\" data-eingaben data-stand=\"\">"));
  EXPECT_TRUE(hat(html, "<button type=\"submit\">Speichern</button>"));

  // Every category as a box with its title, measures and free text, in
  // catalogue order; nothing ticked or filled, no save line, no message.
  size_t pos = 0;
  std::vector<std::string> erwartet_haken;
  for (const auto& k : TOM_KATALOG) {
    // Each search starts where the previous box was found, so a category out of catalogue order is
    // not found. The expected measures are gathered in the same pass and compared with the check
    // boxes afterwards.
    auto p = html.find("<div class=\"card tom-liste\">\n    <h2>" + k.titel + "</h2>", pos);
    ASSERT_NE(p, std::string::npos) << k.titel;
    pos = p;
    erwartet_haken.insert(erwartet_haken.end(), k.massnahmen.begin(), k.massnahmen.end());
  }
  auto h = haken(html);
  // Guards the indexing in the loop below; 82 is the size of the whole catalogue.
  ASSERT_EQ(h.size(), 82u);
  for (size_t i = 0; i < h.size(); ++i) {
    EXPECT_EQ(h[i].text, erwartet_haken[i]);
    EXPECT_FALSE(h[i].an) << h[i].text;
    EXPECT_TRUE(hat(html, "> " + h[i].text + "</label>")) << "label = measure text";
  }
  auto f = freitexte(html);
  ASSERT_EQ(f.size(), TOM_KATALOG.size());
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].first, TOM_KATALOG[i].key);
    EXPECT_EQ(f[i].second, "");
  }
  EXPECT_FALSE(hat(html, "Zuletzt gespeichert"));
  EXPECT_FALSE(meldung(html));
  EXPECT_FALSE(verweis_box(html)) << "no activities, nothing to refer";
  // Looking at the page must not create a row; only a save does.
  EXPECT_FALSE(tom_zeile(t.s, t.mid));
  EXPECT_FALSE(schritt_toms_erledigt(t.b, t.mid));
}

TEST(TomSeite, LeeresSpeichernLegtZeileAnOhneErfasstZuSein) {
  TomSeite t;
  // Only blanks in the free texts: stored as empty texts.
  auto r = t.b.post("/toms", {{"erg_zutritt", "   "}, {"erg_mobil", " \t\r\n "}});
  ASSERT_EQ(r->status, 200) << "the page itself, not a redirect";
  EXPECT_EQ(meldung(r->body), GESPEICHERT);
  auto z = tom_zeile(t.s, t.mid);
  ASSERT_TRUE(z);
  // The same text that tom_dokument gives for an empty selection. All eleven keys are written
  // although the form sent only two.
  EXPECT_EQ(z->daten,
            "{\"auswahl\": [], \"ergaenzung\": {\"zutritt\": \"\", \"zugang\": \"\", \"zugriff\": \"\", "
            "\"weitergabe\": \"\", \"eingabe\": \"\", \"mobil\": \"\", \"email\": \"\", \"verfuegbarkeit\": \"\", "
            "\"pseudo\": \"\", \"organisation\": \"\", \"pruefung\": \"\"}}");
  EXPECT_EQ(z->benutzer, "admin");
  // The stamp has the form 2024-05-06T07:08:09: ten characters of date, the T at index 10 and
  // eight of time, 19 in all. The page shows a blank in place of the T, so the expected text is
  // made by swapping that one character.
  ASSERT_EQ(z->updated.size(), 19u);
  EXPECT_EQ(z->updated[10], 'T');
  std::string anzeige = z->updated;
  anzeige[10] = ' ';
  EXPECT_TRUE(hat(r->body, "<p class=\"muted\">Zuletzt gespeichert: " + anzeige + " von admin</p>")) << r->body;
  // The row now exists, yet the step stays open: what counts is a tick or free text that is not
  // blank, not the presence of a row.
  EXPECT_FALSE(schritt_toms_erledigt(t.b, t.mid));

  // A record saved by nobody in particular shows the time alone.
  auto con = t.s.db();
  con.ausfuehren("UPDATE tom SET benutzer = '', updated = '2024-05-06T07:08:09'");
  con.commit();
  // The closing tag straight after the time is part of the check; a leftover " von " would break
  // the match.
  EXPECT_TRUE(hat(t.b.get("/toms")->body, "<p class=\"muted\">Zuletzt gespeichert: 2024-05-06 07:08:09</p>"));
}

TEST(TomSeite, SpeichertNurKatalogtexteInGesendeterReihenfolge) {
  TomSeite t;
  // Repeated keys keep their order in httplib's multimap, so VPN is sent before Alarmanlage. The
  // other three measures are near misses or inventions: an added word, a trailing blank, and a
  // text that is not in the catalogue.
  httplib::Params form{{"massnahme", "VPN für Fernzugriff"},
                       {"massnahme", "Alarmanlage"},
                       {"massnahme", "Alarmanlage (geändert)"},
                       {"massnahme", "VPN für Fernzugriff "},
                       {"massnahme", "Erfunden"},
                       {"erg_zutritt", "  Tresor im Keller \n"},
                       {"erg_email", "„Zitat“ & <b>fett</b> \"roh\"\nzweite Zeile"},
                       {"erg_gibtsnicht", "wird ignoriert"}};
  auto r = t.b.post("/toms", form);
  ASSERT_EQ(r->status, 200);
  auto z = tom_zeile(t.s, t.mid);
  ASSERT_TRUE(z);
  // Compares the beginning of the document. The ticks stay in the order sent, VPN first, although
  // the catalogue has Alarmanlage earlier; the overview is what sorts them. The free text has lost
  // its outer white space.
  EXPECT_EQ(z->daten.rfind("{\"auswahl\": [\"VPN für Fernzugriff\", \"Alarmanlage\"], \"ergaenzung\": "
                           "{\"zutritt\": \"Tresor im Keller\", \"zugang\": \"\", ",
                           0),
            0u)
      << z->daten;
  // Quotes and the line feed inside the text are escaped for JSON, while the tags are stored as
  // typed. Making them harmless in HTML is left to the page, as checked below.
  EXPECT_TRUE(hat(z->daten, "\"email\": \"„Zitat“ & <b>fett</b> \\\"roh\\\"\\nzweite Zeile\", \"verfuegbarkeit\""));
  auto j = nlohmann::json::parse(z->daten);
  EXPECT_EQ(j["ergaenzung"].size(), 11u);
  EXPECT_FALSE(j["ergaenzung"].contains("gibtsnicht"));

  // The answer shows what was stored, and so does the next visit.
  for (const auto& html : {r->body, t.b.get("/toms")->body}) {
    EXPECT_EQ(angehakt(html), (std::set<std::string>{"VPN für Fernzugriff", "Alarmanlage"}));
    auto f = freitexte(html);
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[0].second, "Tresor im Keller");
    EXPECT_EQ(f[6].first, "email");
    EXPECT_EQ(f[6].second, "„Zitat“ & <b>fett</b> \"roh\"\nzweite Zeile");
    // Has to look at the raw page, because freitexte has already decoded its result and would show
    // the tags either way.
    EXPECT_FALSE(hat(html, "<b>fett</b>")) << "free text is escaped";
  }
  EXPECT_TRUE(schritt_toms_erledigt(t.b, t.mid));

  // The next save replaces the whole document: what is not sent is gone.
  ASSERT_EQ(t.b.post("/toms", {{"massnahme", "Tägliche Datensicherung"}})->status, 200);
  j = nlohmann::json::parse(tom_zeile(t.s, t.mid)->daten);
  EXPECT_EQ(j["auswahl"], nlohmann::json::array({"Tägliche Datensicherung"}));
  EXPECT_EQ(j["ergaenzung"]["zutritt"], "");
  EXPECT_EQ(j["ergaenzung"]["email"], "");
}

TEST(TomSeite, UngueltigesUtf8WirdErsetztUndGespeichert) {
  TomSeite t;
  // Sent as a ready-made body so that the bytes arrive just as written, with the Origin header
  // given by hand. %FF occurs nowhere in valid UTF-8, and %C3 starts a two-byte character whose
  // second byte is missing.
  auto r = t.b.post_roh("/toms", "erg_zutritt=%FF+Tresor&massnahme=Alarmanlage&massnahme=%C3",
                        {{"Origin", "http://127.0.0.1:" + std::to_string(t.b.port)}});
  ASSERT_EQ(r->status, 200);
  auto j = nlohmann::json::parse(tom_zeile(t.s, t.mid)->daten);
  // The bytes EF BF BD are U+FFFD, the replacement character. The bad byte in the free text
  // becomes this character and the text is kept; the bad measure is replaced as well, but then
  // matches no catalogue text and is dropped.
  EXPECT_EQ(j["ergaenzung"]["zutritt"], "\xEF\xBF\xBD Tresor");
  EXPECT_EQ(j["auswahl"], nlohmann::json::array({"Alarmanlage"}));
}

TEST(TomSeite, NichtMehrImKatalogZaehltBisZumNaechstenSpeichern) {
  TomSeite t;
  daten_setzen(t.s, t.mid, "{\"auswahl\": [\"Alte Maßnahme von früher\"]}");
  // The step is done although the page shows no tick, because tom_erfasst counts any stored
  // selection and does not consult the catalogue.
  EXPECT_TRUE(schritt_toms_erledigt(t.b, t.mid));
  auto html = t.b.get("/toms")->body;
  EXPECT_TRUE(angehakt(html).empty());
  EXPECT_FALSE(hat(html, "Alte Maßnahme"));
  EXPECT_TRUE(hat(html, "Zuletzt gespeichert: 2024-05-06 07:08:09</p>"));
  // The form cannot send the old text back, so the save drops it.
  ASSERT_EQ(t.b.post("/toms", {{"massnahme", "Alte Maßnahme von früher"}})->status, 200);
  EXPECT_EQ(nlohmann::json::parse(tom_zeile(t.s, t.mid)->daten)["auswahl"], nlohmann::json::array());
  EXPECT_FALSE(schritt_toms_erledigt(t.b, t.mid));
}

TEST(TomSeite, SammelverweisSetztLeereTomsMitHistorie) {
  TomSeite t;
  // A fixed stamp in the past, so any write to an activity shows as a changed value.
  const std::string alt = "2024-01-02T03:04:05";
  struct Akt {
    std::string toms, status;
    bool bekommt_verweis;
    std::int64_t id = 0;
  };
  // Only an empty text or plain blanks count as "no TOMs given". A line feed or tab does not,
  // unlike in the free texts of the TOM page. Status plays no part: active, archived and draft
  // entries all get the reference. Three entries qualify, which is the 3 in the messages.
  std::vector<Akt> akt = {
      {"", "Aktiv", true},          {"   ", "Archiviert", true}, {"", "Entwurf", true},
      {"\n", "Aktiv", false},       {"\t", "Aktiv", false},      {"Eigene Maßnahmen", "Aktiv", false},
      {" " + std::string(TOM_VERWEIS), "Aktiv", false},
  };
  for (size_t i = 0; i < akt.size(); ++i)
    akt[i].id = verarbeitung_anlegen(t.s, t.mid,
                                     {{"nr", "V-00" + std::to_string(i + 1)},
                                      {"bezeichnung", "T" + std::to_string(i)},
                                      {"toms", akt[i].toms},
                                      {"status", akt[i].status}},
                                     alt);
  // Another company's activity is not this page's business.
  auto andere = mandant_anlegen(t.s, "Andere GmbH");
  auto fremd = verarbeitung_anlegen(t.s, andere, {{"bezeichnung", "Fremd"}, {"toms", ""}}, alt);

  auto vorher = t.b.get("/toms")->body;
  EXPECT_EQ(verweis_box(vorher), "[x] Bei 3 Verarbeitung(en) ohne TOM-Angabe auf diese TOMs verweisen");
  // The editor was opened before the bulk reference.
  auto editor = t.b.get(v_pfad(akt[0].id, "bearbeiten"))->body;

  auto r = t.b.post("/toms", {{"massnahme", "Alarmanlage"}, {"verweisen", "1"}});
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(meldung(r->body), GESPEICHERT + VERWEIS_SATZ);
  // All three now carry the reference, so the count is zero and the box is gone from the very
  // answer that made the change.
  EXPECT_FALSE(verweis_box(r->body)) << "counted after the update";
  EXPECT_TRUE(tom_zeile(t.s, t.mid));

  for (const auto& a : akt) {
    auto z = *zeile_lesen(t.s, a.id);
    auto h = historie_lesen(t.s, a.id);
    // Entries that were passed over must be untouched in all three respects: text, stamp and
    // history. A new stamp alone would make an open editor report a conflict for nothing.
    if (!a.bekommt_verweis) {
      EXPECT_EQ(z["toms"], a.toms);
      EXPECT_EQ(z["updated"], alt);
      EXPECT_TRUE(h.empty());
      continue;
    }
    EXPECT_EQ(z["toms"], TOM_VERWEIS) << a.status;
    EXPECT_NE(z["updated"], alt);
    EXPECT_EQ(z["status"], a.status);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].aktion, "Verweis auf allgemeine TOMs gesetzt");
    EXPECT_EQ(h[0].benutzer, "admin");
    EXPECT_EQ(h[0].mandant_id, t.mid);
    // The snapshot holds the state after the change: the new text and the very stamp stored in the
    // row. It therefore has to be made from the updated values.
    auto snap = nlohmann::json::parse(h[0].snapshot);
    EXPECT_EQ(snap["toms"], TOM_VERWEIS);
    EXPECT_EQ(snap["updated"], z["updated"]);
  }
  EXPECT_EQ((*zeile_lesen(t.s, fremd))["toms"], "");
  EXPECT_TRUE(historie_lesen(t.s, fremd).empty());

  // Saving the editor form opened before now meets the changed stamp.
  auto antwort = t.b.post(v_pfad(akt[0].id, "bearbeiten"), formular_von(editor));
  ASSERT_EQ(antwort->status, 200);
  EXPECT_TRUE(hat(html_entschluesseln(antwort->body), "Dieser Eintrag wurde inzwischen von admin geändert"));
  // The form still held the empty text from before, so an accepted save would have wiped out the
  // reference.
  EXPECT_EQ((*zeile_lesen(t.s, akt[0].id))["toms"], TOM_VERWEIS);
}

TEST(TomSeite, OhneVerweisHakenBleibenVerarbeitungenUnberuehrt) {
  TomSeite t;
  auto vid = verarbeitung_anlegen(t.s, t.mid, {{"bezeichnung", "Leer"}, {"toms", ""}});
  // An absent field and one with an empty value both mean no. The offer remains and is ticked
  // again on each answer, since the entry still has no TOMs.
  for (const httplib::Params& form : {httplib::Params{{"massnahme", "Alarmanlage"}},
                                      httplib::Params{{"massnahme", "Alarmanlage"}, {"verweisen", ""}}}) {
    auto r = t.b.post("/toms", form);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(meldung(r->body), GESPEICHERT);
    EXPECT_EQ(verweis_box(r->body), "[x] Bei 1 Verarbeitung(en) ohne TOM-Angabe auf diese TOMs verweisen");
    EXPECT_EQ((*zeile_lesen(t.s, vid))["toms"], "");
    EXPECT_TRUE(historie_lesen(t.s, vid).empty());
  }
  // Asked for, but nothing to refer: the message stays short.
  auto con = t.s.db();
  // With a text of its own the only entry no longer qualifies, so the next request asks for the
  // reference with nothing left to set it on.
  con.ausfuehren("UPDATE verarbeitung SET toms = 'Eigene'");
  con.commit();
  auto r = t.b.post("/toms", {{"verweisen", "1"}});
  EXPECT_EQ(meldung(r->body), GESPEICHERT);
  EXPECT_FALSE(verweis_box(r->body));
}

TEST(TomSeite, DatenbankfehlerSpeichertWederTomsNochVerweis) {
  TomSeite t;
  auto vid = verarbeitung_anlegen(t.s, t.mid, {{"bezeichnung", "Leer"}, {"toms", ""}});
  {
    auto con = t.s.db();
    // Makes the history entry fail, which is written only along with the bulk reference. The TOM
    // document and the activity must then be undone too, as the checks below require: all of it is
    // stored or none.
    con.skript("CREATE TRIGGER sperre BEFORE INSERT ON historie BEGIN SELECT RAISE(ABORT, 'gesperrt'); END;");
  }
  auto r = t.b.post("/toms", {{"massnahme", "Alarmanlage"}, {"verweisen", "1"}});
  EXPECT_EQ(r->status, 500);
  // The page again with the error text and what was ticked.
  EXPECT_TRUE(hat(r->body, "Die Datenbank konnte nicht gelesen oder geschrieben werden (gesperrt)"));
  // The ticks come from the form just sent, since nothing was stored, so the user can try again
  // without entering them anew.
  EXPECT_TRUE(hat(r->body, "value=\"Alarmanlage\" checked>"));
  EXPECT_FALSE(tom_zeile(t.s, t.mid));
  EXPECT_EQ((*zeile_lesen(t.s, vid))["toms"], "");
  EXPECT_FALSE(schritt_toms_erledigt(t.b, t.mid));
}

TEST(TomSeite, UnlesbaresDokumentIstNichtsErfasst) {
  TomSeite t;
  // One document is valid JSON but an array, the other is no JSON at all. Both the TOM page and
  // the company page read the row, and neither may fail because of it.
  for (const char* daten : {"[\"Alarmanlage\"]", "kein json"}) {
    daten_setzen(t.s, t.mid, daten);
    for (const std::string& pfad : {std::string("/toms"), "/mandant/" + std::to_string(t.mid)}) {
      auto r = t.b.get(pfad);
      EXPECT_EQ(r->status, 200) << pfad;
    }
    EXPECT_FALSE(schritt_toms_erledigt(t.b, t.mid));
  }
  // A document without members reads as nothing recorded.
  daten_setzen(t.s, t.mid, "{}");
  EXPECT_EQ(t.b.get("/toms")->status, 200);
  EXPECT_FALSE(schritt_toms_erledigt(t.b, t.mid));
}

TEST(TomSeite, ErfassteTomsSchaltenSchrittWarnungUndVorschlagUm) {
  TomSeite t;
  // The entry is archived and its reference is followed by more text; both still lead to the
  // warning on the company page.
  verarbeitung_anlegen(t.s, t.mid,
                       {{"bezeichnung", "Buchhaltung"},
                        {"toms", "Siehe allgemeine TOMs (Anhang); zusätzlich Zugriff nur für die Buchhaltung"},
                        {"status", "Archiviert"}});
  const std::string warnung =
      "<div class=\"err noprint\">Einträge verweisen auf die allgemeinen TOMs, diese sind aber noch nicht erfasst "
      "(Menü „TOMs“).</div>";
  auto firma = "/mandant/" + std::to_string(t.mid);
  auto neu = firma + "/neu";

  EXPECT_TRUE(hat(t.b.get(firma)->body, warnung));
  EXPECT_FALSE(schritt_toms_erledigt(t.b, t.mid));
  // While nothing is recorded, a new activity starts with an empty TOM field, so it does not refer
  // to something that does not exist.
  EXPECT_EQ(feldwert(t.b.get(neu)->body, "toms"), "");

  // Blank free text is nothing recorded.
  t.b.post("/toms", {{"erg_organisation", "  "}});
  EXPECT_TRUE(hat(t.b.get(firma)->body, warnung));
  EXPECT_EQ(feldwert(t.b.get(neu)->body, "toms"), "");

  // Free text alone counts, and so does one ticked measure.
  for (const httplib::Params& form :
       {httplib::Params{{"erg_organisation", "Datenschutzordner im Sekretariat"}},
        httplib::Params{{"massnahme", "Firewall und aktueller Virenschutz"}}}) {
    ASSERT_EQ(t.b.post("/toms", form)->status, 200);
    // Searches for the sentence without its markup, so the warning cannot slip through in a
    // differently styled box.
    EXPECT_FALSE(hat(t.b.get(firma)->body, "Einträge verweisen auf die allgemeinen TOMs"));
    EXPECT_TRUE(schritt_toms_erledigt(t.b, t.mid));
    // The second round replaces the document of the first, so by then the free text is gone and
    // the single ticked measure alone has to switch on the suggestion.
    EXPECT_EQ(feldwert(t.b.get(neu)->body, "toms"), TOM_VERWEIS);
  }
}
