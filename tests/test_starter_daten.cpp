// The starter examples: their shape, the data they are saved with, and the
// gaps the checks report for them until they are adapted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "register/katalog.h"
#include "register/pruefung.h"
#include "register/starter_daten.h"

using namespace taverdo;

namespace {

using Liste = std::vector<std::string>;

const std::string DSFA_OFFEN = "Bedarf einer Datenschutz-Folgenabschätzung noch nicht geklärt";
const std::string BEISPIEL = "Beispieleintrag noch nicht an den Kunden angepasst";
const std::string AVV =
    "Auftragsverarbeiter: kein aktiver AV-Vertrag (Art. 28 DSGVO) im Register verknüpft (Menü „AV-Verträge“)";

// Returns the position of the key in the catalogue, or FIELD_KEYS.size() for an unknown key. The
// caller rules out unknown keys first through feld.
size_t katalog_stelle(const std::string& key) {
  return static_cast<size_t>(std::find(FIELD_KEYS.begin(), FIELD_KEYS.end(), key) - FIELD_KEYS.begin());
}

TEST(Starter, VierBeispieleInKatalogordnung) {
  ASSERT_EQ(STARTER.size(), 4u);
  const Liste NAMEN = {"Kunden- und Lieferantenverwaltung, Fakturierung",
                       "Personalverwaltung und Lohnverrechnung", "Website und Kontaktformular",
                       "Videoüberwachung (Bildverarbeitung)"};
  const size_t ANZAHL[] = {14, 14, 14, 18};
  for (size_t i = 0; i < STARTER.size(); ++i) {
    const auto& b = STARTER[i];
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.front(), (std::pair<std::string, std::string>{"bezeichnung", NAMEN[i]}));
    EXPECT_EQ(b.size(), ANZAHL[i]) << NAMEN[i];
    // Holds the position of the previous key plus one, with 0 meaning none yet. Without the shift
    // a first key at position 0 would fail the strict comparison. Being strict, it also catches a
    // key that occurs twice.
    size_t vorher = 0;
    for (const auto& [key, text] : b) {
      const Feld* f = feld(key);
      ASSERT_NE(f, nullptr) << key;
      // Keys in catalogue order, each at most once.
      EXPECT_GT(katalog_stelle(key) + 1, vorher) << NAMEN[i] << " " << key;
      vorher = katalog_stelle(key) + 1;
      EXPECT_FALSE(text.empty()) << key;
      EXPECT_EQ(trim(text), text) << key;
      if (f->kind == FeldArt::select) {
        EXPECT_NE(std::find(f->options.begin(), f->options.end(), text), f->options.end())
            << key << " " << text;
      }
      if (key == "loeschfrist") {
        EXPECT_TRUE(endet_mit(text, " – Richtwert, bitte prüfen")) << text;
      }
      // These three fields must not come from the table, because starter_datensatz sets them
      // itself: an empty number, "Entwurf" and the note that marks an example.
      EXPECT_NE(key, "nr");
      EXPECT_NE(key, "status");
      EXPECT_NE(key, "notizen");
    }
  }
}

TEST(Starter, VollstaendigerDatensatz) {
  for (size_t i = 0; i < STARTER.size(); ++i) {
    Datensatz d = starter_datensatz(i);
    EXPECT_EQ(d.size(), FIELD_KEYS.size());
    // Checked before the lookups with [], which would silently add a missing key with an empty
    // value.
    for (const auto& key : FIELD_KEYS) EXPECT_EQ(d.count(key), 1u) << key;
    for (const auto& [key, text] : STARTER[i]) EXPECT_EQ(d[key], text) << key;
    EXPECT_EQ(d["nr"], "");
    EXPECT_EQ(d["status"], "Entwurf");
    EXPECT_EQ(d["notizen"], "Beispieleintrag – an den Kunden anpassen");
    EXPECT_EQ(d["letzte_pruefung"], "");
    EXPECT_EQ(d["zustaendig"], "");
    EXPECT_EQ(d["auftraggeber"], "");
    EXPECT_EQ(d["av_vertrag"], "–");
  }
  // Select fields the example does not give start at their first option.
  EXPECT_EQ(starter_datensatz(0)["automatisiert"], "–");
  // Here the example gives its own value, which must win over the first option.
  EXPECT_EQ(starter_datensatz(3)["automatisiert"], "Nein");
  EXPECT_EQ(starter_datensatz(1)["besondere"], "Ja");
  EXPECT_EQ(starter_datensatz(2)["ki_einsatz"], "");
  // Valid indexes are 0 to 3; the first one past the end must throw instead of reading beyond the
  // table.
  EXPECT_THROW(starter_datensatz(4), std::out_of_range);
}

TEST(Starter, LueckenDerFrischenBeispiele) {
  const Datensatz verantwortlicher = {{"id", "1"}, {"rolle", "Verantwortlicher"}};
  // An empty set, passed by address, says that no activity is linked to an active contract, so
  // each example reports the contract gap. The next test passes nullptr instead and expects no
  // such gap.
  const std::set<std::int64_t> keine_vertraege;
  const Liste ERWARTET[] = {
      {BEISPIEL, AVV},
      {DSFA_OFFEN, BEISPIEL, AVV},
      {BEISPIEL, AVV},
      {DSFA_OFFEN, BEISPIEL, AVV},
  };
  for (size_t i = 0; i < STARTER.size(); ++i) {
    Datensatz e = starter_datensatz(i);
    // The set of linked activities holds ids, so the record gets one as a stored row would have,
    // in text form.
    e["id"] = std::to_string(i + 1);
    // Compares whole lists, so the order of the messages counts as well as their wording.
    EXPECT_EQ(luecken_eintrag(verantwortlicher, e, &keine_vertraege), ERWARTET[i]) << i;
    // In "Entwurf" and without a review date the examples are not due.
    EXPECT_FALSE(is_faellig(e)) << i;
  }
}

TEST(Starter, BeiAuftragsverarbeiterFehltDerAuftraggeber) {
  const Datensatz av = {{"id", "1"}, {"rolle", "Auftragsverarbeiter"}};
  // The client gap appears only for this role; the same example reports none for a
  // "Verantwortlicher" in the test above.
  auto l = luecken_eintrag(av, starter_datensatz(0), nullptr);
  EXPECT_EQ(l, (Liste{"Auftraggeber (nur bei Rolle Auftragsverarbeiter)", BEISPIEL}));
}

}  // namespace
