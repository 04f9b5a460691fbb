// Copies of the live database while writers keep saving, through every way
// the program makes one: "Jetzt sichern", "Herunterladen" and the console
// command --sicherung. Each copy passes SQLite's integrity check and holds
// every save that was acknowledged before the copy was asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "common/datum.h"
#include "platform/zeit.h"
#include "test_sicherung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::sicherung;
using Zeit = std::chrono::steady_clock::time_point;

namespace {

// The saves the writers have had acknowledged, with the moment of the answer.
class Quittungen {
 public:
  void merken(const std::string& name) {
    std::lock_guard l(m_);
    liste_.emplace_back(std::chrono::steady_clock::now(), name);
  }
  // Every name acknowledged before the moment.
  std::set<std::string> vor(Zeit t) const {
    std::lock_guard l(m_);
    std::set<std::string> r;
    for (const auto& [wann, name] : liste_)
      if (wann < t) r.insert(name);
    return r;
  }
  size_t groesse() const {
    std::lock_guard l(m_);
    return liste_.size();
  }

 private:
  mutable std::mutex m_;
  std::vector<std::pair<Zeit, std::string>> liste_;
};

std::set<std::string> bezeichnungen(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen_lesend(pfad);
  std::set<std::string> r;
  for (const auto& z : con.abfragen("SELECT bezeichnung FROM verarbeitung")) r.insert(z.text(0));
  return r;
}

// What is missing of the acknowledged saves in a copy.
std::vector<std::string> fehlend(const std::set<std::string>& soll, const std::set<std::string>& ist) {
  std::vector<std::string> r;
  for (const auto& n : soll)
    if (!ist.count(n)) r.push_back(n);
  return r;
}

}  // namespace

TEST(SicherungKonsistenz, KopienWaehrendGespeichertWird) {
  Betrieb b;
  ASSERT_TRUE(b.starten()) << b.ausgabe();
  auto admin = anmelden(b.port());
  register_anlegen(admin, "Muster GmbH", {});

  Quittungen q;
  std::atomic<bool> ende{false};
  std::atomic<int> fehler{0};
  std::mutex erster_fehler_m;
  std::string erster_fehler;
  std::vector<std::thread> schreiber;
  for (int t = 0; t < 4; ++t) {
    schreiber.emplace_back([&, t] {
      auto br = anmelden(b.port());
      for (int n = 0; !ende; ++n) {
        const std::string name = "S" + std::to_string(t) + "-" + std::to_string(n);
        auto r = br.post("/mandant/1/neu", {{"bezeichnung", name}, {"notizen", std::string(2000, 'x')}});
        if (r && r->status == 302) {
          q.merken(name);
        } else if (fehler++ == 0) {
          std::lock_guard lock(erster_fehler_m);
          // The page's message, not its head.
          const auto stelle = r ? r->body.find("class=\"err\"") : std::string::npos;
          erster_fehler = !r ? "keine Antwort: " + httplib::to_string(r.error())
                          : std::to_string(r->status) + " " +
                                r->body.substr(stelle == std::string::npos ? 0 : stelle, 600);
        }
      }
    });
  }
  TempOrdner ziele;
  struct Kopie {
    std::string art, pfad;
    Zeit beginn;
  };
  std::vector<Kopie> kopien;
  ASSERT_TRUE(warten_bis([&] { return q.groesse() >= 20; }, WARTEFRIST));
  for (int runde = 0; runde < 3; ++runde) {
    Zeit t = std::chrono::steady_clock::now();
    auto r = admin.post("/einrichtung/sicherung", {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    std::string pfad = gespeicherter_pfad(r);
    ASSERT_FALSE(pfad.empty()) << r->body;
    kopien.push_back({"Jetzt sichern", pfad, t});

    t = std::chrono::steady_clock::now();
    r = admin.get("/einrichtung/sicherung/datenbank");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Disposition"),
              "attachment; filename=\"Muster_GmbH_" + iso_tag(heute()) + ".db\"");
    const std::string geladen = ziele / ("geladen" + std::to_string(runde) + ".db");
    datei_schreiben(geladen, r->body);
    kopien.push_back({"Herunterladen", geladen, t});

    t = std::chrono::steady_clock::now();
    const std::string ziel = ziele / ("konsole" + std::to_string(runde) + ".db");
    auto e = programm_ausfuehren({"--sicherung", ziel}, update::saubere_umgebung(), "", b.inst().ordner(),
                                 b.inst().programm());
    EXPECT_EQ(e.status, 0) << e.aus << e.fehler;
    EXPECT_EQ(e.aus, "Datenbank gesichert: " + ziel + "\n");
    kopien.push_back({"--sicherung", ziel, t});
  }
  ende = true;
  for (auto& t : schreiber) t.join();
  EXPECT_EQ(fehler.load(), 0) << erster_fehler;

  for (const auto& k : kopien) {
    SCOPED_TRACE(k.art + " " + k.pfad);
    EXPECT_EQ(integritaet(k.pfad), "ok");
    auto soll = q.vor(k.beginn);
    EXPECT_FALSE(soll.empty());
    EXPECT_EQ(fehlend(soll, bezeichnungen(k.pfad)), std::vector<std::string>{});
    // No copy keeps the session key, the backup beside the database neither.
    EXPECT_EQ(sitzungsschluessel(k.pfad), "");
  }
  // The live database holds every save.
  EXPECT_EQ(bezeichnungen(b.inst().db()).size(), q.groesse());
}

// The console command: into a file, into a folder under the company's name
// and the day, and its refusals with exit status 1; a target ending in
// ".db" is not taken for the database to work on.
TEST(SicherungKonsistenz, KonsolenBefehl) {
  Betrieb b;
  ASSERT_TRUE(b.starten()) << b.ausgabe();
  auto admin = anmelden(b.port());
  register_anlegen(admin, "Bäckerei Öz", {"Kassa"});
  b.stoppen();
  TempOrdner ziele;
  auto umgebung = update::saubere_umgebung();
  auto laufen = [&](std::vector<std::string> args, const std::map<std::string, std::string>& mehr = {}) {
    auto u = umgebung;
    for (const auto& [k, v] : mehr) u[k] = v;
    return programm_ausfuehren(args, u, "", ziele.pfad().string(), b.inst().programm());
  };

  auto e = laufen({"--sicherung", "relativ.db"});
  EXPECT_EQ(e.status, 0) << e.fehler;
  const std::string relativ = ziele / "relativ.db";
  EXPECT_EQ(e.aus, "Datenbank gesichert: " + relativ + "\n");
  EXPECT_EQ(register_abzug(relativ), register_abzug(b.inst().db()));

  e = laufen({"--sicherung", ziele.pfad().string()});
  EXPECT_EQ(e.status, 0) << e.fehler;
  const std::string im_ordner = ziele / ("Baeckerei_Oez_" + iso_tag(heute()) + ".db");
  EXPECT_EQ(e.aus, "Datenbank gesichert: " + im_ordner + "\n");
  EXPECT_EQ(integritaet(im_ordner), "ok");

  // An existing target is replaced by the complete copy.
  datei_schreiben(relativ, "alt");
  e = laufen({"--sicherung", relativ});
  EXPECT_EQ(e.status, 0) << e.fehler;
  EXPECT_EQ(register_abzug(relativ), register_abzug(b.inst().db()));

  struct Fall {
    std::vector<std::string> args;
    std::map<std::string, std::string> umgebung;
    std::string fehler;
  };
  const std::vector<Fall> faelle = {
      {{"--sicherung"}, {}, "Bitte nach --sicherung das Ziel angeben (eine Datei oder einen Ordner)."},
      {{"--sicherung", ziele / "fehlt/x.db"}, {}, "Der Ordner „" + ziele / "fehlt" + "“ existiert nicht."},
      {{"--sicherung", b.inst().db()}, {}, "Das Ziel ist die Datenbank selbst: „" + b.inst().db() + "“."},
      {{"--sicherung", ziele / "y.db"},
       {{"VVZ_DB", ziele / "gibtsnicht.db"}},
       "Keine nutzbare Datenbank: Noch keine Datenbank vorhanden („" + ziele / "gibtsnicht.db" +
           "“). Bei einer Neuinstallation hier die Ersteinrichtung durchführen. Liegt die Datenbank auf einem "
           "anderen Laufwerk: Ist es erreichbar?"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.fehler);
    e = laufen(f.args, f.umgebung);
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.fehler.find("FEHLER: " + f.fehler), std::string::npos) << e.fehler;
    EXPECT_EQ(e.aus.find("Datenbank gesichert"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(ziele / "y.db"));
  EXPECT_FALSE(std::filesystem::exists(ziele / "gibtsnicht.db"));
}
