// The daily backup of the real program across faked days: one copy per day
// at start or at the first quiet moment after the day changed, and the
// retention (the newest seven, the first of each of the four newest weeks,
// every other kind kept); leftovers of an interrupted copy go at start.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/datum.h"
#include "sicherung/aufbewahrung.h"
#include "test_sicherung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::sicherung;
namespace fs = std::filesystem;

namespace {

const std::string GESPEICHERT = "Tägliche Sicherung gespeichert: ";

// One start of the program on the day; true once its backup is written.
bool tag_laufen(Betrieb& b, const Tag& t) {
  b.tag_setzen(t.jahr, t.monat, t.tag);
  if (!b.starten()) return false;
  // The backup of the start is made before the program answers.
  bool ok = anzahl(b.ausgabe(), GESPEICHERT) == 1;
  b.stoppen();
  return ok;
}

std::vector<std::string> tage(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

}  // namespace

// 35 faked days from Monday, 5 January 2026, each with one start: after
// ten days and after five weeks exactly the copies of the rule are left;
// backups before an update and by hand stay whatever their age.
TEST(SicherungTaeglich, AufbewahrungUeberGefaelschteTage) {
  if (!UHR_VERSTELLBAR) GTEST_SKIP() << OHNE_TESTUHR;
  Betrieb b;
  fs::create_directories(b.sicherung());
  const std::string vor_update = "verzeichnis_vor_update_1.3.0_2025-11-03_120000.db";
  const std::string von_hand = "verzeichnis_manuell_2025-12-01_090000.db";
  fs::copy_file(b.inst().db(), b.sicherung(vor_update));
  fs::copy_file(b.inst().db(), b.sicherung(von_hand));
  // What a copy interrupted by the end of the process left behind.
  datei_schreiben(b.sicherung("verzeichnis_taeglich_2026-01-04_230000.db.teil"), "halb");
  datei_schreiben(b.sicherung(".zwischen-0011223344556677-wiederherstellung.db"), "halb");

  const long long erster = tage_seit_epoche({2026, 1, 5});
  for (int i = 0; i < 35; ++i) {
    const Tag t = tag_aus_tagen(erster + i);
    ASSERT_TRUE(tag_laufen(b, t)) << iso_tag(t) << "\n" << b.ausgabe();
    if (i == 9) {
      // The newest seven (8.–14.1.) and the first of the first week.
      EXPECT_EQ(taegliche_tage(b.sicherung()), tage({"2026-01-05", "2026-01-08", "2026-01-09", "2026-01-10",
                                                     "2026-01-11", "2026-01-12", "2026-01-13", "2026-01-14"}));
    }
  }
  EXPECT_EQ(taegliche_tage(b.sicherung()), tage({"2026-01-12", "2026-01-19", "2026-01-26", "2026-02-02",
                                                 "2026-02-03", "2026-02-04", "2026-02-05", "2026-02-06",
                                                 "2026-02-07", "2026-02-08"}));
  auto alle = dateien(b.sicherung());
  EXPECT_EQ(mit_anfang(alle, "verzeichnis_vor_update_"), std::vector<std::string>{vor_update});
  EXPECT_EQ(mit_anfang(alle, "verzeichnis_manuell_"), std::vector<std::string>{von_hand});
  // Nothing else lies in the folder (no temporary file of a copy, none of
  // the leftovers).
  EXPECT_EQ(alle.size(), 12u);
  for (const auto& t : taegliche_tage(b.sicherung())) {
    auto namen = mit_anfang(alle, "verzeichnis_taeglich_" + t);
    ASSERT_EQ(namen.size(), 1u);
    EXPECT_EQ(integritaet(b.sicherung(namen[0])), "ok");
  }
}

// A second start on the same day makes no second copy; a copy of the day
// before is no reason to skip today.
TEST(SicherungTaeglich, EinmalAmTag) {
  if (!UHR_VERSTELLBAR) GTEST_SKIP() << OHNE_TESTUHR;
  Betrieb b;
  b.tag_setzen(2026, 3, 2);
  ASSERT_TRUE(b.starten()) << b.ausgabe();
  EXPECT_EQ(anzahl(b.ausgabe(), GESPEICHERT), 1u) << b.ausgabe();
  ASSERT_TRUE(b.starten()) << b.ausgabe();
  // Longer than a round of the backup thread.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(anzahl(b.ausgabe(), GESPEICHERT), 0u) << b.ausgabe();
  EXPECT_EQ(taegliche_tage(b.sicherung()), tage({"2026-03-02"}));
}

// The day changes while the program runs: as long as requests keep coming
// there is no copy; the first quiet moment brings it, and the register
// saved meanwhile is in it.
TEST(SicherungTaeglich, TageswechselImLaufWartetAufRuhe) {
  if (!UHR_VERSTELLBAR) GTEST_SKIP() << OHNE_TESTUHR;
  Betrieb b;
  b.tag_setzen(2026, 3, 2);
  ASSERT_TRUE(b.starten()) << b.ausgabe();
  auto browser = anmelden(b.port());
  register_anlegen(browser, "Nachtschicht GmbH", {"Lohnverrechnung"});

  b.tag_setzen(2026, 3, 3);
  // Busy: a request at least every half second for eight seconds.
  auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < bis) {
    ASSERT_TRUE(browser.get("/"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  EXPECT_EQ(taegliche_tage(b.sicherung()), tage({"2026-03-02"}));
  // Quiet now.
  ASSERT_TRUE(warten_bis([&] { return anzahl(b.ausgabe(), GESPEICHERT) == 2; }, WARTEFRIST)) << b.ausgabe();
  EXPECT_EQ(taegliche_tage(b.sicherung()), tage({"2026-03-02", "2026-03-03"}));
  auto neu = mit_anfang(dateien(b.sicherung()), "verzeichnis_taeglich_2026-03-03");
  ASSERT_EQ(neu.size(), 1u);
  auto con = db::Verbindung::oeffnen_lesend(b.sicherung(neu[0]));
  auto z = con.eine("SELECT bezeichnung FROM verarbeitung");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->text(0), "Lohnverrechnung");
}

// The rule itself where the runs of the program leave gaps: copies, not
// calendar days, are counted, so a month without the program deletes
// nothing it would still need; the first copy of a week stands for it.
TEST(SicherungTaeglich, RegelZaehltKopienNichtTage) {
  auto taeglich = [](const std::string& stempel) {
    auto s = sicherung_aus_name("verzeichnis_taeglich_" + stempel + ".db");
    if (!s) throw std::runtime_error("kein Name einer Sicherung: " + stempel);
    return *s;
  };
  std::vector<Sicherung> liste = {
      taeglich("2026-01-02_100000"),  // Friday of week 1
      taeglich("2026-01-03_100000"),  // Saturday of week 1
      taeglich("2026-01-07_100000"),  // week 2
      taeglich("2026-02-16_100000"),  // Monday, week 8 (after a month off)
      taeglich("2026-02-17_080000"),
      taeglich("2026-02-17_180000"),  // two on one day (another database in between)
      taeglich("2026-02-18_100000"),
      taeglich("2026-02-19_100000"),
      taeglich("2026-02-20_100000"),
  };
  auto weg = aufbewahrung_ueberzaehlig(liste);
  // Seven newest: 20., 19., 18., 17. (2x), 16.2. and 7.1.; weeks: 16.2., 7.1.,
  // 2.1. (first of week 1); the Saturday of week 1 goes.
  EXPECT_EQ(weg, std::vector<std::string>{"verzeichnis_taeglich_2026-01-03_100000.db"});
  // Other kinds are never counted or removed.
  auto vor_update = sicherung_aus_name("verzeichnis_vor_update_1.3.1_2019-01-01_000000.db");
  ASSERT_TRUE(vor_update);
  liste.push_back(*vor_update);
  EXPECT_EQ(aufbewahrung_ueberzaehlig(liste), weg);
}

// Names that are not a backup's, or that would leave the folder, are none.
TEST(SicherungTaeglich, NamenDerSicherungen) {
  auto s = sicherung_aus_name("verzeichnis_vor_update_1.3.1_2026-03-01_141502.db");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->grund, "vor_update_1.3.1");
  EXPECT_EQ(stempel_anzeige(s->stempel), "01.03.2026 14:15");
  EXPECT_EQ(sicherungs_art(s->grund), "vor dem Update (Version 1.3.1)");
  EXPECT_EQ(s->folge, 1);
  // The second and later copies of one second.
  EXPECT_EQ(sicherungs_name("manuell", 0, 2).substr(std::string("verzeichnis_manuell_").size() + 17),
            "-2.db");
  auto zweite = sicherung_aus_name("verzeichnis_vor_wiederherstellung_2026-03-01_141502-12.db");
  ASSERT_TRUE(zweite);
  EXPECT_EQ(zweite->grund, "vor_wiederherstellung");
  EXPECT_EQ(zweite->stempel, "2026-03-01_141502");
  EXPECT_EQ(zweite->folge, 12);
  auto rc = sicherung_aus_name("verzeichnis_vor_update_1.4.0-rc1_2026-03-01_141502.db");
  ASSERT_TRUE(rc);
  EXPECT_EQ(rc->grund, "vor_update_1.4.0-rc1");
  EXPECT_EQ(rc->folge, 1);
  for (const char* name :
       {"verzeichnis_taeglich_2026-02-30_100000.db", "verzeichnis__2026-03-01_141502.db",
        "verzeichnis_taeglich_2026-03-01_1415.db", "../verzeichnis_taeglich_2026-03-01_141502.db",
        "verzeichnis_taeglich_2026-03-01_141502.db.teil", "verzeichnis.db",
        "verzeichnis_x/y_2026-03-01_141502.db", "verzeichnis_manuell_2026-03-01_141502-1.db",
        "verzeichnis_manuell_2026-03-01_141502-02.db", "verzeichnis_manuell_2026-03-01_141502-.db"})
    EXPECT_FALSE(sicherung_aus_name(name)) << name;
}
