// A backup onto a full drive: the backup folder is a small file system of
// its own (a tmpfs in a mount namespace of this test; where mounting is not
// allowed, a folder without write permission). The failure of the daily
// backup, of "Jetzt sichern" and of a restore is reported on the page and
// in the console, and harms nothing: the database, the older backups and
// the requests go on as before; once there is room again, a backup by hand
// brings the daily one along.
#include <gtest/gtest.h>

#ifdef _WIN32

TEST(SicherungPlatte, VollesLaufwerkMeldetUndSchadetNicht) {
  GTEST_SKIP() << "ein kleines volles Laufwerk (tmpfs in einem eigenen Namensraum) und Ordner ohne "
                  "Schreibrecht über Dateimodi gibt es nur unter POSIX";
}

#else

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "common/krypto.h"
#include "test_sicherung_hilfe.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::sicherung;
namespace fs = std::filesystem;

namespace {

// The backup folder on a drive that is nearly full, or not writable.
class KnapperOrdner {
 public:
  KnapperOrdner(const std::string& ordner, size_t bytes) : ordner_(ordner) {
    fs::create_directories(ordner);
    // A mount namespace of this process alone (its children inherit it).
    if (unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", ordner.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0) {
      voll_ = true;
    } else if (geteuid() != 0) {
      fs::permissions(ordner, fs::perms::owner_read | fs::perms::owner_exec);
      schreibgeschuetzt_ = true;
    }
  }
  ~KnapperOrdner() {
    if (voll_) umount2(ordner_.c_str(), MNT_DETACH);
    if (schreibgeschuetzt_) fs::permissions(ordner_, fs::perms::owner_all);
  }
  bool bereit() const { return voll_ || schreibgeschuetzt_; }
  bool voll() const { return voll_; }
  // The cause the program names for the failed copy.
  std::string ursache() const {
    return voll_ ? "Das Laufwerk ist voll" : "lässt sich nicht anlegen: Keine Schreibberechtigung";
  }
  // Room again.
  bool freigeben() {
    if (voll_) return mount("tmpfs", ordner_.c_str(), "tmpfs", MS_REMOUNT, "size=64m") == 0;
    fs::permissions(ordner_, fs::perms::owner_all);
    return true;
  }

 private:
  std::string ordner_;
  bool voll_ = false, schreibgeschuetzt_ = false;
};

// Makes the register large: 300 activities with long notes (about 700 KB).
void register_fuellen(const std::string& pfad) {
  auto con = db::Verbindung::oeffnen(pfad, true);
  con.ausfuehren("INSERT INTO mandant (name, created) VALUES ('Groß & Klein KG', '2026-01-01T00:00:00')");
  con.ausfuehren(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO verarbeitung (mandant_id, bezeichnung, notizen, updated) "
      "SELECT 1, 'Tätigkeit ' || i, printf('%.2000c', 'x'), '2026-01-01T00:00:00' FROM n");
  con.commit();
}

}  // namespace

TEST(SicherungPlatte, VollesLaufwerkMeldetUndSchadetNicht) {
  Betrieb b;
  // An older daily backup on the small drive, a register of its own.
  const std::string alt = "verzeichnis_taeglich_2026-01-01_100000.db";
  TempOrdner vorrat;
  fs::copy_file(b.inst().db(), vorrat / alt);
  KnapperOrdner platte(b.sicherung(), 256 * 1024);
  if (!platte.bereit()) GTEST_SKIP() << "weder ein eigenes Dateisystem noch ein schreibgeschützter Ordner möglich";
  if (platte.voll()) fs::copy_file(vorrat / alt, b.sicherung(alt));
  register_fuellen(b.inst().db());
  const std::string stand = register_abzug(b.inst().db());
  const auto ordner = dateien(b.sicherung());
  const std::string alt_hash = platte.voll() ? sha256_hex(datei_lesen(b.sicherung(alt))) : "";

  // The daily backup of the start fails: said in the console, the program
  // serves all the same.
  ASSERT_TRUE(b.starten()) << b.ausgabe();
  const std::string ausgabe = b.ausgabe();
  EXPECT_NE(ausgabe.find("WARNUNG: Die tägliche Sicherung ist fehlgeschlagen ("), std::string::npos) << ausgabe;
  EXPECT_NE(ausgabe.find(platte.ursache()), std::string::npos) << ausgabe;
  EXPECT_NE(ausgabe.find("Nächster Versuch in 15 Minuten; Speicherplatz und Schreibrecht prüfen."),
            std::string::npos);
  auto admin = anmelden(b.port());

  // ... and on the setup page.
  auto r = admin.get("/einrichtung");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(im_body(r, "<div class=\"err\"><b>Die automatische Sicherung ist fehlgeschlagen</b> (")) << r->body;
  EXPECT_NE(r->body.find(platte.ursache()), std::string::npos);
  // A drive of its own is no longer the database's drive.
  if (platte.voll()) {
    EXPECT_FALSE(im_body(r, "Die Sicherungen liegen auf demselben Laufwerk wie die Datenbank."));
  }

  // "Jetzt sichern" fails with its message; a restore stops before it
  // touches the database.
  r = admin.post("/einrichtung/sicherung", {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(im_body(r, "<div class=\"err\">Sicherung fehlgeschlagen: ")) << r->body;
  EXPECT_NE(r->body.find(platte.ursache()), std::string::npos) << r->body;
  EXPECT_TRUE(im_body(r, " Die Datenbank ist unverändert.</div>"));
  if (platte.voll()) {
    r = admin.post("/einrichtung/sicherung/wiederherstellen", {{"name", alt}});
    ASSERT_TRUE(r);
    EXPECT_TRUE(im_body(r, "<div class=\"err\">Nicht wiederhergestellt: Die aktuelle Datenbank ließ sich vorher "
                           "nicht sichern: " +
                               platte.ursache() + ". Die Datenbank ist unverändert.</div>"))
        << r->body;
  }
  // The live download needs no room on that drive.
  r = admin.get("/einrichtung/sicherung/datenbank");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  // Nothing is harmed: database, older backup, no half-written file; the
  // register is read and saved as before.
  EXPECT_EQ(integritaet(b.inst().db()), "ok");
  EXPECT_EQ(register_abzug(b.inst().db()), stand);
  EXPECT_EQ(dateien(b.sicherung()), ordner);
  if (platte.voll()) {
    EXPECT_EQ(sha256_hex(datei_lesen(b.sicherung(alt))), alt_hash);
  }
  EXPECT_EQ(admin.get("/mandant/1")->status, 200);
  r = admin.post("/mandant/1/neu", {{"bezeichnung", "Nach dem Fehler"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);

  // Room again: a backup by hand succeeds and brings the daily one at once.
  ASSERT_TRUE(platte.freigeben());
  r = admin.post("/einrichtung/sicherung", {});
  ASSERT_FALSE(gespeicherter_pfad(r).empty()) << (r ? r->body : "");
  ASSERT_TRUE(warten_bis([&] { return b.ausgabe().find("Tägliche Sicherung gespeichert: ") != std::string::npos; },
                         WARTEFRIST))
      << b.ausgabe();
  r = admin.get("/einrichtung");
  EXPECT_FALSE(im_body(r, "Die automatische Sicherung ist fehlgeschlagen"));
  auto neu = mit_anfang(dateien(b.sicherung()), "verzeichnis_taeglich_");
  EXPECT_EQ(neu.size(), platte.voll() ? 2u : 1u);
  for (const auto& n : neu) EXPECT_EQ(integritaet(b.sicherung(n)), "ok");
  b.stoppen();
}

// The console's --sicherung into a target it cannot write names the cause
// as the system gives it: a read-only drive (a tmpfs mounted read-only in a
// mount namespace of this test), a folder without write permission (only
// without root, who may write anyway).
TEST(SicherungPlatte, KonsolenSicherungNenntDieUrsache) {
  Betrieb b;
  ASSERT_TRUE(b.starten()) << b.ausgabe();
  b.stoppen();
  TempOrdner ziele;
  struct Fall {
    std::string ordner, ursache, system;  // the German cause, and the system's words in the console
  };
  std::vector<Fall> faelle;
  const std::string nur_lesen = ziele / "usb";
  fs::create_directories(nur_lesen);
  if (unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      mount("tmpfs", nur_lesen.c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0)
    faelle.push_back({nur_lesen, "Das Laufwerk ist schreibgeschützt", "Read-only file system"});
  const std::string gesperrt = ziele / "gesperrt";
  fs::create_directories(gesperrt);
  if (geteuid() != 0) {
    fs::permissions(gesperrt, fs::perms::owner_read | fs::perms::owner_exec);
    faelle.push_back({gesperrt, "Keine Schreibberechtigung", "Permission denied"});
  }
  if (faelle.empty())
    GTEST_SKIP() << "weder ein schreibgeschütztes Laufwerk noch ein Ordner ohne Schreibrecht möglich";
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.ordner);
    const std::string ziel = f.ordner + "/kopie.db";
    auto e = programm_ausfuehren({"--sicherung", ziel}, update::saubere_umgebung(), "", ziele.pfad().string(),
                                 b.inst().programm());
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.fehler.find("FEHLER: Die Sicherung ist fehlgeschlagen: „" + ziel +
                            "“ lässt sich nicht anlegen: " + f.ursache),
              std::string::npos)
        << e.fehler;
    EXPECT_NE(e.fehler.find("Sicherung: " + f.system), std::string::npos) << e.fehler;
    EXPECT_EQ(dateien(f.ordner), std::vector<std::string>{});
  }
  umount2(nur_lesen.c_str(), MNT_DETACH);
  fs::permissions(gesperrt, fs::perms::owner_all);
}

#endif
