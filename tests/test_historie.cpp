// The change history: one entry per change with the full row, the snapshot
// format, the history page, and the row and its entry committed together.
#include <nlohmann/json.hpp>

#include "platform/plattform.h"
#include "platform/zeit.h"
#include "register/historie.h"
#include "server/schema.h"
#include "test_editor_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;

namespace {

// The snapshot that the stored row gives right now.
std::string snapshot_der_zeile(TestServer& s, std::int64_t vid) {
  auto con = s.db();
  // Reads through a connection of its own, so it sees only what the server has committed. The row
  // has to exist because the result is dereferenced straight away, so a caller must take the
  // snapshot before the activity is deleted.
  return snapshot_json(*con.eine("SELECT * FROM verarbeitung WHERE id = ?", {static_cast<long long>(vid)}));
}

// One entry of the history page: its heading line, the full state behind
// "Vollständiger Stand", and the rows of what changed (label, cell markup).
struct Karte {
  std::string summary;
  std::vector<std::pair<std::string, std::string>> zeilen;       // label, value
  std::vector<std::pair<std::string, std::string>> aenderungen;  // label, markup
};

std::vector<Karte> karten(const std::string& html) {
  std::vector<Karte> r;
  static const std::regex kopf("<h2>([^<]*)</h2>");
  // The cell pattern accepts no "<", so a row is collected only if its value is plain escaped
  // text. The width style in the heading cell sets the rows of the full state apart from the
  // change rows, whose heading cell carries scope="row".
  static const std::regex zeile(R"re(<tr><th style="width:30%">([^<]*)</th><td[^>]*>([^<]*)</td></tr>)re");
  static const std::regex aenderung(R"re(<tr><th scope="row">([^<]*)</th><td[^>]*>(.*?)</td></tr>)re");
  const std::string marke = "<section class=\"card historie-eintrag\">";
  // Each search starts one character after the last hit, so the loop walks the entries in page
  // order and ends when no marker is left. A page without entries gives an empty vector.
  for (size_t p = html.find(marke); p != std::string::npos; p = html.find(marke, p + 1)) {
    std::string karte = html.substr(p, html.find("</section>", p) - p);
    Karte k;
    std::smatch m;
    if (std::regex_search(karte, m, kopf)) k.summary = html_entschluesseln(m[1]);
    // Cuts the card down to the part from the full state on. A card without that summary makes
    // find return npos and substr throw std::out_of_range, so the test fails instead of comparing
    // an empty list.
    const std::string stand = karte.substr(karte.find("<summary>Vollständiger Stand</summary>"));
    for (auto it = std::sregex_iterator(stand.begin(), stand.end(), zeile); it != std::sregex_iterator();
         ++it)
      k.zeilen.emplace_back(html_entschluesseln((*it)[1]), html_entschluesseln((*it)[2]));
    for (auto it = std::sregex_iterator(karte.begin(), karte.end(), aenderung); it != std::sregex_iterator();
         ++it)
      k.aenderungen.emplace_back(html_entschluesseln((*it)[1]), (*it)[2]);
    r.push_back(k);
  }
  return r;
}

}  // namespace

TEST(Historie, AnlegenAendernPruefenLoeschenGebenVierVolleStaende) {
  Register r;
  auto res = r.b.post(r.neu(), {{"nr", "V-001"}, {"bezeichnung", "Kundenverwaltung"}, {"zweck", "Aufträge"}});
  ASSERT_EQ(res->status, 302);
  auto con = r.s.db();
  auto vid = con.eine("SELECT max(id) AS id FROM verarbeitung")->zahl("id");
  // Collects the expected snapshot after each step, read from the row itself before the next
  // request changes it. The index in staende matches the index in aktionen and in the history read
  // below.
  std::vector<std::string> staende{snapshot_der_zeile(r.s, vid)};

  std::string form = r.b.get(v_pfad(vid, "bearbeiten"))->body;
  ASSERT_EQ(r.b.post(v_pfad(vid, "bearbeiten"), formular_von(form, {{"zweck", "Aufträge und Mahnungen"}}))->status,
            302);
  staende.push_back(snapshot_der_zeile(r.s, vid));
  ASSERT_EQ(r.b.post(v_pfad(vid, "geprueft"), {})->status, 302);
  staende.push_back(snapshot_der_zeile(r.s, vid));
  ASSERT_EQ(r.b.post(v_pfad(vid, "loeschen"), {})->status, 302);
  staende.push_back(staende.back());  // the deletion keeps the row as it was

  auto h = historie_lesen(r.s, vid);
  ASSERT_EQ(h.size(), 4u);
  const std::vector<std::string> aktionen = {"angelegt", "geändert", "als geprüft markiert", "gelöscht"};
  for (size_t i = 0; i < h.size(); ++i) {
    EXPECT_EQ(h[i].aktion, aktionen[i]);
    EXPECT_EQ(h[i].snapshot, staende[i]) << aktionen[i];
    EXPECT_EQ(h[i].mandant_id, r.mid);
    EXPECT_EQ(h[i].benutzer, "admin");
    // A stamp such as 2025-03-01T10:11:12 has exactly 19 characters: date, T and time to the
    // second, with no fraction or zone.
    EXPECT_EQ(h[i].zeitpunkt.size(), 19u);
    auto j = nlohmann::json::parse(h[i].snapshot);
    EXPECT_EQ(j["id"], vid);
    // The three keys beyond FIELD_KEYS are id, mandant_id and updated.
    EXPECT_EQ(j.size(), FIELD_KEYS.size() + 3);
  }
  EXPECT_EQ(nlohmann::json::parse(h[0].snapshot)["zweck"], "Aufträge");
  EXPECT_EQ(nlohmann::json::parse(h[1].snapshot)["zweck"], "Aufträge und Mahnungen");
  EXPECT_EQ(nlohmann::json::parse(h[2].snapshot)["letzte_pruefung"], iso_tag(heute()));
  // The entries stay, but the page of a deleted activity is gone.
  EXPECT_EQ(r.b.get(v_pfad(vid, "historie"))->status, 404);
  // Counts in the table itself, since the page can no longer show whether the entries outlived
  // their activity.
  EXPECT_EQ(con.abfragen("SELECT id FROM historie WHERE verarbeitung_id = ?", {static_cast<long long>(vid)}).size(),
            4u);
}

TEST(Historie, SnapshotInSpaltenreihenfolgeMitZahlenUndUtf8) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid,
                                  {{"nr", "V-001"},
                                   {"bezeichnung", "Größe „Süd“ – 10 € \"zitiert\" \\ /"},
                                   {"zweck", "Zeile 1\nZeile 2\tTab\x01"},
                                   {"status", "Aktiv"}},
                                  "2025-03-01T10:11:12");
  // The expected text is put together by hand and compared as a string, because parsing it would
  // hide the order of the keys, the space after colon and comma, and the escaping. Both ids stand
  // without quotes, as numbers.
  std::string erwartet = "{\"id\": " + std::to_string(vid) + ", \"mandant_id\": " + std::to_string(r.mid);
  const Felder werte = {{"nr", "\"V-001\""},
                        {"bezeichnung", "\"Größe „Süd“ – 10 € \\\"zitiert\\\" \\\\ /\""},
                        {"zweck", "\"Zeile 1\\nZeile 2\\tTab\\u0001\""},
                        {"status", "\"Aktiv\""}};
  for (const auto& key : FIELD_KEYS) {
    // A field the activity was created without is still expected, as an empty string, so the
    // snapshot always lists every key.
    auto it = werte.find(key);
    erwartet += ", \"" + key + "\": " + (it == werte.end() ? "\"\"" : it->second);
  }
  erwartet += ", \"updated\": \"2025-03-01T10:11:12\"}";
  EXPECT_EQ(snapshot_der_zeile(r.s, vid), erwartet);
}

TEST(Historie, SnapshotFolgtDerSpaltenreihenfolgeAlterDateien) {
  // A file of an older version, migrated at start: the columns added later
  // stand after updated, and the snapshot keeps the order of the file.
  TestServer s(false);
  {
    auto con = db::Verbindung::oeffnen(s.db_pfad(), false);
    // The old layout has only nr and bezeichnung of the register fields, both before updated, and
    // its historie table has no benutzer column. The checks at the end therefore also show that
    // the migration adds both kinds of column.
    con.skript(
        "CREATE TABLE mandant (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, rolle TEXT NOT NULL "
        "DEFAULT 'Verantwortlicher', anschrift TEXT NOT NULL DEFAULT '', kontakt TEXT NOT NULL DEFAULT '', "
        "dsb TEXT NOT NULL DEFAULT '', created TEXT NOT NULL);"
        "CREATE TABLE verarbeitung (id INTEGER PRIMARY KEY AUTOINCREMENT, mandant_id INTEGER NOT NULL, "
        "nr TEXT NOT NULL DEFAULT '', bezeichnung TEXT NOT NULL DEFAULT '', updated TEXT NOT NULL);"
        "CREATE TABLE historie (id INTEGER PRIMARY KEY AUTOINCREMENT, mandant_id INTEGER NOT NULL, "
        "verarbeitung_id INTEGER NOT NULL, aktion TEXT NOT NULL, zeitpunkt TEXT NOT NULL, snapshot TEXT NOT NULL);"
        "INSERT INTO mandant (name, created) VALUES ('Alt GmbH', '2020-01-01T00:00:00');"
        "INSERT INTO verarbeitung (mandant_id, nr, bezeichnung, updated) VALUES (1, 'V-1', 'Ä', '2020-01-01T00:00:00');");
  }
  // Has to run after the block above, which creates the old tables and closes its connection, so
  // that there is something to migrate.
  init_db();
  auto b = s.angemeldet();
  std::string form = b.get("/v/1/bearbeiten")->body;
  ASSERT_EQ(b.post("/v/1/bearbeiten", formular_von(form, {{"ki_einsatz", "Chatbot"}}))->status, 302);
  auto h = historie_lesen(s, 1);
  // One entry, from the edit alone: the migration itself writes no history.
  ASSERT_EQ(h.size(), 1u);
  // The stamp and the untouched fields are taken from the row as stored after the edit, so the
  // expectation depends neither on the clock nor on the defaults of the added columns.
  auto z = *zeile_lesen(s, 1);
  std::string erwartet = "{\"id\": 1, \"mandant_id\": 1, \"nr\": \"V-1\", \"bezeichnung\": \"Ä\", \"updated\": \"" +
                         z["updated"] + "\"";
  for (const auto& key : FIELD_KEYS) {
    // These two already stand before updated in the expected text. The rest follow in the order of
    // FIELD_KEYS, which is the order the migration has to add them in.
    if (key == "nr" || key == "bezeichnung") continue;
    erwartet += ", \"" + key + "\": \"" + z[key] + "\"";
  }
  erwartet += "}";
  EXPECT_EQ(h[0].snapshot, erwartet);
  EXPECT_EQ(z["ki_einsatz"], "Chatbot");
  EXPECT_EQ(h[0].benutzer, "admin");
}

TEST(Historie, OhneAnmeldungIstDasBetriebssystemkontoDerAutor) {
  TestServer s;
  auto mid = mandant_anlegen(s, "Firma");
  auto vid = verarbeitung_anlegen(s, mid, {{"bezeichnung", "x"}});
  auto con = s.db();
  log_change(con, vid, mid, "angelegt");  // outside a request nobody is signed in
  // log_change leaves its transaction open, so without this commit the entry would be gone before
  // historie_lesen looks for it.
  con.commit();
  auto h = historie_lesen(s, vid);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].benutzer, plattform::betriebssystem_benutzer());
  EXPECT_FALSE(h[0].benutzer.empty());
}

TEST(Historie, LogChangeCommitetNicht) {
  TestServer s;
  auto mid = mandant_anlegen(s, "Firma");
  auto vid = verarbeitung_anlegen(s, mid, {{"bezeichnung", "x"}});
  {
    auto con = s.db();
    log_change(con, vid, mid, "geändert");
    // Shows that the entry was written inside a transaction that is still open. Callers rely on
    // this to commit the changed row and its entry in one step.
    EXPECT_TRUE(con.in_transaktion());
  }  // closed without commit
  EXPECT_EQ(historie_lesen(s, vid).size(), 0u);
}

TEST(Historie, FehlgeschlagenerHistorieneintragNimmtDieAenderungZurueck) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-001"}, {"bezeichnung", "Original"}});
  {
    auto con = r.s.db();
    // ABORT undoes only the failing insert and leaves the transaction open in SQLite. The change
    // to the activity made before it disappears only if the server rolls the whole transaction
    // back, and that is what the test is after.
    con.skript("CREATE TRIGGER kein_eintrag BEFORE INSERT ON historie BEGIN SELECT RAISE(ABORT, 'x'); END;");
  }
  // Reads every activity with all its columns over a new connection, ordered by id. Comparing two
  // such lists reveals an added, a missing and an altered row alike.
  auto tabelle = [&] {
    std::vector<Felder> r2;
    auto con = r.s.db();
    for (const auto& z : con.abfragen("SELECT id FROM verarbeitung ORDER BY id")) r2.push_back(*zeile_lesen(r.s, z.zahl("id")));
    return r2;
  };
  auto vorher = tabelle();
  std::string form = r.b.get(v_pfad(vid, "bearbeiten"))->body;
  struct Fall {
    std::string pfad;
    httplib::Params form;
  };
  // One request for each way of writing an activity: create, edit, mark as reviewed, copy and
  // delete. All of them run against the same database, which works because each has to leave the
  // table exactly as it found it.
  const std::vector<Fall> faelle = {
      {r.neu(), {{"bezeichnung", "Neu"}}},
      {v_pfad(vid, "bearbeiten"), formular_von(form, {{"bezeichnung", "Geändert"}})},
      {v_pfad(vid, "geprueft"), {}},
      {v_pfad(vid, "kopieren"), {}},
      {v_pfad(vid, "loeschen"), {}},
  };
  for (const auto& f : faelle) {
    auto res = r.b.post(f.pfad, f.form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500) << f.pfad;
    EXPECT_NE(res->body.find("Die Datenbank konnte nicht gelesen oder geschrieben werden"), std::string::npos)
        << f.pfad;
    EXPECT_EQ(tabelle(), vorher) << f.pfad;
  }
  EXPECT_EQ(historie_lesen(r.s, vid).size(), 0u);
}

TEST(Historie, SeiteNeuesteZuerstMitAllenFeldern) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "Lohn & Gehalt"}});
  auto andere = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "Andere"}});
  {
    auto con = r.s.db();
    // Writes entries directly rather than through requests, which gives fixed times and allows
    // snapshots that lack keys.
    auto eintrag = [&](std::int64_t v, const std::string& zeit, const std::string& aktion, const std::string& snapshot,
                       const std::string& benutzer) {
      con.ausfuehren(
          "INSERT INTO historie (mandant_id, verarbeitung_id, aktion, zeitpunkt, snapshot, benutzer) "
          "VALUES (?, ?, ?, ?, ?, ?)",
          {static_cast<long long>(r.mid), static_cast<long long>(v), aktion, zeit, snapshot, benutzer});
    };
    // An old snapshot without most keys and without a user name.
    eintrag(vid, "2024-05-06T07:08:09", "angelegt", R"({"id": 1, "bezeichnung": "Lohn alt", "zweck": "Gehälter"})",
            "");
    // Lies between the two other entries in time but belongs to another activity, so its text
    // would turn up on the page if the entries were not filtered by activity.
    eintrag(andere, "2024-06-01T00:00:00", "angelegt", R"({"bezeichnung": "FREMD"})", "x");
    eintrag(vid, "2025-01-02T03:04:05", "geändert",
            R"({"id": 1, "bezeichnung": "Lohn & Gehalt", "zweck": "", "status": "Aktiv", "notizen": "a\nb <i>"})",
            "Anna Müller");
    con.commit();
  }
  auto res = r.b.get(v_pfad(vid, "historie"));
  ASSERT_EQ(res->status, 200);
  const auto& h = res->body;
  EXPECT_NE(h.find("<title>Historie</title>"), std::string::npos);
  EXPECT_NE(h.find("<h1>Historie: Lohn &amp; Gehalt</h1>"), std::string::npos);
  EXPECT_NE(h.find("<a href=\"/mandant/" + std::to_string(r.mid) + "\">← Muster GmbH</a>"), std::string::npos);
  EXPECT_NE(h.find("Jede Änderung wird als Stand gespeichert (Nachweis nach Art. 5 Abs. 2 DSGVO)."),
            std::string::npos);
  EXPECT_EQ(h.find("FREMD"), std::string::npos);
  EXPECT_EQ(h.find("<details open"), std::string::npos);  // every full state closed

  auto k = karten(h);
  ASSERT_EQ(k.size(), 2u);
  // The T of the stored stamp is shown as a space, and the user name follows the action. The older
  // entry has an empty user, so its heading ends after the action with no dangling dash.
  EXPECT_EQ(k[0].summary, "2025-01-02 03:04:05 – geändert – Anna Müller");
  EXPECT_EQ(k[1].summary, "2024-05-06 07:08:09 – angelegt");
  for (const auto& karte : k) {
    // Every entry lists all of FIELDS in their order, even when its snapshot holds only three
    // keys. The size is asserted first because the loop and wert_von use the index in FIELDS as
    // the index of the row.
    ASSERT_EQ(karte.zeilen.size(), FIELDS.size());
    for (size_t i = 0; i < FIELDS.size(); ++i) EXPECT_EQ(karte.zeilen[i].first, FIELDS[i].label);
  }
  auto wert_von = [&](const Karte& karte, const std::string& key) {
    for (size_t i = 0; i < FIELDS.size(); ++i)
      if (FIELDS[i].key == key) return karte.zeilen[i].second;
    // A key that is not in FIELDS gives a value that none of the checks below expects, so a
    // mistyped key fails.
    return std::string("?");
  };
  EXPECT_EQ(wert_von(k[0], "bezeichnung"), "Lohn & Gehalt");
  EXPECT_EQ(wert_von(k[0], "zweck"), "–");  // empty value
  EXPECT_EQ(wert_von(k[0], "status"), "Aktiv");
  // The markup in the note comes back as text, which shows that the page escaped it: a raw tag
  // would have kept the row from matching at all.
  EXPECT_EQ(wert_von(k[0], "notizen"), "a\nb <i>");
  EXPECT_EQ(wert_von(k[0], "nr"), "–");  // key missing from the snapshot
  EXPECT_EQ(wert_von(k[1], "bezeichnung"), "Lohn alt");
  EXPECT_EQ(wert_von(k[1], "zweck"), "Gehälter");
  EXPECT_EQ(wert_von(k[1], "letzte_pruefung"), "–");
  // Neither id nor stamp is a row of the table.
  EXPECT_EQ(h.find(">updated<"), std::string::npos);
  EXPECT_EQ(h.find(">mandant_id<"), std::string::npos);
}

TEST(Historie, SeiteEinesKaputtenSnapshotsIstInternerFehler) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "x"}});
  {
    auto con = r.s.db();
    // The text opens an object but is not valid JSON. The entry is stored without complaint, and
    // the failure comes only when the page reads the snapshot.
    con.ausfuehren(
        "INSERT INTO historie (mandant_id, verarbeitung_id, aktion, zeitpunkt, snapshot) VALUES (?, ?, 'x', "
        "'2025-01-01T00:00:00', '{kaputt')",
        {static_cast<long long>(r.mid), static_cast<long long>(vid)});
    con.commit();
  }
  auto res = r.b.get(v_pfad(vid, "historie"));
  // One unreadable entry fails the whole page instead of being left out silently.
  EXPECT_EQ(res->status, 500);
  EXPECT_NE(res->body.find("Interner Fehler"), std::string::npos);
}
