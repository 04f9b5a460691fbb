// The editor's actions on a stored activity (mark as reviewed, copy,
// delete) and the answers to wrong ids and methods.
#include "test_editor_hilfe.h"
#include "platform/zeit.h"

using namespace taverdo;
using namespace taverdo::test;

// Stores an archived entry with an old review date, marks it as reviewed through the browser and
// compares the row before and after. An archived entry is used so that a change of status along
// the way would show up.
TEST(EditorAktionen, GeprueftSetztHeuteUnabhaengigVomStatus) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid,
                                  {{"bezeichnung", "Archiv"}, {"status", "Archiviert"}, {"letzte_pruefung", "2020-01-01"}});
  auto vorher = *zeile_lesen(r.s, vid);
  auto res = r.b.post(v_pfad(vid, "geprueft"), {});
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/mandant/" + std::to_string(r.mid));
  auto z = *zeile_lesen(r.s, vid);
  EXPECT_EQ(z["letzte_pruefung"], iso_tag(heute()));
  EXPECT_EQ(z["status"], "Archiviert");
  // Needs a stored stamp that differs from the moment of the request; otherwise an unchanged value
  // could not be told from a rewritten one.
  EXPECT_NE(z["updated"], vorher["updated"]);
  // The two columns that may change are set back to their old values in the local copy, so one
  // comparison of the whole row covers the remaining columns without naming them.
  z["letzte_pruefung"] = vorher["letzte_pruefung"];
  z["updated"] = vorher["updated"];
  EXPECT_EQ(z, vorher);  // nothing else changed
  auto h = historie_lesen(r.s, vid);
  // The entry was put straight into the database without a history row, so the single row found
  // here comes from the action itself.
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].aktion, "als geprüft markiert");
}

// Copies an entry that has a number, a review date, a contract link and a history of its own, then
// checks what the copy takes over, what it resets and that the source stays as it was.
TEST(EditorAktionen, KopieIstNeuerEntwurfMitNaechsterNummer) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid,
                                  {{"nr", "V-004"},
                                   {"bezeichnung", "Lohnverrechnung"},
                                   {"zweck", "Gehalt"},
                                   {"status", "Aktiv"},
                                   {"letzte_pruefung", "2025-01-15"},
                                   {"herkunft", "Mitarbeiter"}});
  // A second entry with a higher number separates two possible rules: one above the copied V-004
  // would give V-005, one above the highest number of the client gives V-008, which is expected
  // below.
  verarbeitung_anlegen(r.s, r.mid, {{"nr", "V-007"}, {"bezeichnung", "Anderes"}});
  {
    auto con = r.s.db();
    con.ausfuehren("INSERT INTO avv (mandant_id, dienstleister, created) VALUES (?, 'Rechenzentrum', ?)",
                   {static_cast<long long>(r.mid), now_iso()});
    // The id of the contract just inserted has to be read before the next insert, because that
    // insert would replace it as the last id.
    con.ausfuehren("INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
                   {static_cast<long long>(con.letzte_id()), static_cast<long long>(vid)});
    // The user name "frueher" serves as a marker: it belongs to the original's history and is
    // searched for in the copy's history page at the end.
    con.ausfuehren(
        "INSERT INTO historie (mandant_id, verarbeitung_id, aktion, zeitpunkt, snapshot, benutzer) "
        "VALUES (?, ?, 'angelegt', '2024-01-01T00:00:00', '{}', 'frueher')",
        {static_cast<long long>(r.mid), static_cast<long long>(vid)});
    // The rows must be committed before the request. Otherwise the copy would be made without a
    // link or history on the original, and the checks that neither is carried over would prove
    // nothing.
    con.commit();
  }
  // Read after the setup is complete, as the reference both for the copied fields and for the
  // check that copying leaves the source alone.
  auto original = *zeile_lesen(r.s, vid);

  auto res = r.b.post(v_pfad(vid, "kopieren"), {});
  ASSERT_EQ(res->status, 302);
  std::string ziel = res->get_header_value("Location");
  std::smatch m;
  // The whole target has to match, so a host or a query string would fail. The assertion also
  // protects the next line: without a match the group is empty and stoll would throw.
  ASSERT_TRUE(std::regex_match(ziel, m, std::regex("/v/([0-9]+)/bearbeiten"))) << ziel;
  std::int64_t neu = std::stoll(m[1]);
  EXPECT_GT(neu, vid);

  auto kopie = *zeile_lesen(r.s, neu);
  EXPECT_EQ(kopie["bezeichnung"], "Lohnverrechnung (Kopie)");
  EXPECT_EQ(kopie["status"], "Entwurf");
  EXPECT_EQ(kopie["letzte_pruefung"], "");
  EXPECT_EQ(kopie["nr"], "V-008");
  EXPECT_EQ(kopie["mandant_id"], std::to_string(r.mid));
  // The four fields skipped here have their own expectations above; the others must be equal,
  // including those left unset. A field added to FIELD_KEYS is compared without further work, so
  // one that a copy is meant to reset must be added to the skip list.
  for (const auto& key : FIELD_KEYS) {
    if (key == "bezeichnung" || key == "status" || key == "letzte_pruefung" || key == "nr") continue;
    EXPECT_EQ(kopie[key], original[key]) << key;
  }
  EXPECT_EQ(*zeile_lesen(r.s, vid), original);

  // The copy starts its own history; the contract links stay with the original.
  auto h = historie_lesen(r.s, neu);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].aktion, "angelegt");
  EXPECT_EQ(h[0].benutzer, "admin");
  auto con = r.s.db();
  EXPECT_FALSE(con.eine("SELECT 1 FROM avv_verarbeitung WHERE verarbeitung_id = ?", {static_cast<long long>(neu)}));

  // The editor opens on the copy.
  auto editor = r.b.get(ziel);
  ASSERT_EQ(editor->status, 200);
  EXPECT_EQ(feldwert(editor->body, "bezeichnung"), "Lohnverrechnung (Kopie)");
  auto seite = r.b.get(v_pfad(neu, "historie"));
  ASSERT_EQ(seite->status, 200);
  EXPECT_EQ(seite->body.find("frueher"), std::string::npos);
}

// Deletes as a user without admin rights, which the false in the sign-in stands for. Two entries
// share one contract, so the test can tell removing the link of the deleted entry from removing
// the contract or the other link.
TEST(EditorAktionen, JederAngemeldeteDarfLoeschenDieHistorieBleibt) {
  Register r;
  auto benutzer = r.s.angemeldet("sachbearbeiter", "passwort1", false);
  auto vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "Weg damit"}});
  auto bleibt = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "Bleibt"}});
  {
    auto con = r.s.db();
    con.ausfuehren("INSERT INTO avv (mandant_id, dienstleister, created) VALUES (?, 'Hoster', ?)",
                   {static_cast<long long>(r.mid), now_iso()});
    // Kept in a variable because the inserts in the loop change the last id; read inside the loop,
    // the second link would get a wrong contract.
    auto avv = con.letzte_id();
    for (auto v : {vid, bleibt})
      con.ausfuehren("INSERT INTO avv_verarbeitung (avv_id, verarbeitung_id) VALUES (?, ?)",
                     {static_cast<long long>(avv), static_cast<long long>(v)});
    con.commit();
  }
  auto res = benutzer.post(v_pfad(vid, "loeschen"), {});
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/mandant/" + std::to_string(r.mid));
  EXPECT_FALSE(zeile_lesen(r.s, vid));
  EXPECT_TRUE(zeile_lesen(r.s, bleibt));
  auto con = r.s.db();
  // Counts the whole table without a filter: two links were stored, one goes with the deleted
  // entry, one remains.
  EXPECT_EQ(con.abfragen("SELECT verarbeitung_id FROM avv_verarbeitung").size(), 1u);
  EXPECT_TRUE(con.eine("SELECT 1 FROM avv"));
  // The history is read from the database by the old id. Its page answers 404 below, since the
  // entry it belongs to is gone.
  auto h = historie_lesen(r.s, vid);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].aktion, "gelöscht");
  EXPECT_EQ(h[0].benutzer, "sachbearbeiter");
  for (const char* rest : {"historie", "bearbeiten"}) EXPECT_EQ(benutzer.get(v_pfad(vid, rest))->status, 404) << rest;
  // Deleting a second time finds no entry and answers 404 instead of redirecting as if it had
  // worked.
  EXPECT_EQ(benutzer.post(v_pfad(vid, "loeschen"), {})->status, 404);
}

TEST(EditorAktionen, FalscheIdsUndMethoden) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "da"}});
  // Only one entry is created here, so an id 1000 above it is free; the same number serves as an
  // unknown client.
  const std::string v = std::to_string(vid), frei = std::to_string(vid + 1000), mid = std::to_string(r.mid);
  struct Fall {
    std::string methode, pfad;
    int status;
  };
  // The rows with 200 prove that the paths are spelled correctly, so a 404 next to them comes from
  // the id: unknown, negative, not a number, a fraction or too large for 64 bits. 405 stands for a
  // path that exists but not for that method.
  const std::vector<Fall> faelle = {
      {"GET", "/mandant/" + mid + "/neu", 200},
      {"GET", "/mandant/" + frei + "/neu", 404},
      {"POST", "/mandant/" + frei + "/neu", 404},
      {"GET", "/mandant/abc/neu", 404},
      {"GET", "/mandant/-1/neu", 404},
      {"GET", "/v/" + v + "/bearbeiten", 200},
      {"GET", "/v/" + v + "/historie", 200},
      {"GET", "/v/" + frei + "/bearbeiten", 404},
      {"POST", "/v/" + frei + "/bearbeiten", 404},
      {"GET", "/v/" + frei + "/historie", 404},
      {"POST", "/v/" + frei + "/geprueft", 404},
      {"POST", "/v/" + frei + "/kopieren", 404},
      {"POST", "/v/" + frei + "/loeschen", 404},
      {"GET", "/v/x" + v + "/bearbeiten", 404},
      {"GET", "/v/" + v + "x/historie", 404},
      {"GET", "/v/1.5/bearbeiten", 404},
      {"GET", "/v/99999999999999999999999/bearbeiten", 404},
      {"GET", "/v/" + v + "/geprueft", 405},
      {"GET", "/v/" + v + "/kopieren", 405},
      {"GET", "/v/" + v + "/loeschen", 405},
      {"POST", "/v/" + v + "/historie", 405},
  };
  for (const auto& f : faelle) {
    auto res = f.methode == "GET" ? r.b.get(f.pfad) : r.b.post(f.pfad, {});
    // Stops here without a response, because the next line reads the status through the result.
    ASSERT_TRUE(res) << f.pfad;
    EXPECT_EQ(res->status, f.status) << f.methode << " " << f.pfad;
  }
  // None of the refused requests changed anything.
  EXPECT_EQ(historie_lesen(r.s, vid).size(), 0u);
  EXPECT_TRUE(zeile_lesen(r.s, vid));
}

// Tries the three changing actions from a browser without a session. Being sent to the sign-in
// page is not enough, so the entry and its empty history are checked afterwards.
TEST(EditorAktionen, OhneAnmeldungNurZurAnmeldung) {
  Register r;
  auto vid = verarbeitung_anlegen(r.s, r.mid, {{"bezeichnung", "da"}});
  auto fremd = r.s.browser();
  for (const auto& pfad : {v_pfad(vid, "loeschen"), v_pfad(vid, "kopieren"), v_pfad(vid, "geprueft")}) {
    auto res = fremd.post(pfad, {});
    ASSERT_EQ(res->status, 302) << pfad;
    // Searching backwards from position 0 makes this a test for the beginning of the target; what
    // follows "/login" is left open.
    EXPECT_EQ(res->get_header_value("Location").rfind("/login", 0), 0u) << pfad;
  }
  EXPECT_TRUE(zeile_lesen(r.s, vid));
  EXPECT_EQ(historie_lesen(r.s, vid).size(), 0u);
}
