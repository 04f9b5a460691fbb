// The setup page: which face it shows, the values it is rendered with and
// the cards of the other setup actions placed into it.
#include "setup/einrichtung.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/pfad.h"
#include "platform/texte.h"
#include "server/pfade.h"
#include "server/rahmen.h"
#include "server/schema.h"
#include "server/serverbetrieb.h"
#include "server/vorlagen.h"
#include "setup/autostart.h"
#include "setup/ersteinrichtung.h"
#include "sicherung/karte.h"
#include "update/update.h"
#include "users/benutzer.h"

namespace fs = std::filesystem;

namespace taverdo {

namespace {

// Page values in the order they are set, kept as a list because mustache
// data cannot list its keys for merging.
class Werte {
 public:
  void set(const std::string& k, Daten v) { werte_.emplace_back(k, std::move(v)); }
  void text(const std::string& k, const std::string& v) {
    // An empty text would count as true in a mustache section.
    if (v.empty())
      set(k, Daten(false));
    else
      set(k, Daten(v));
  }
  void flag(const std::string& k, bool v) { set(k, Daten(v)); }

  // The other part's values come first; the page fills in the rest.
  Daten ueber(Daten basis) const {
    for (const auto& [k, v] : werte_)
      if (!basis.get(k)) basis.set(k, v);
    return basis;
  }

 private:
  std::vector<std::pair<std::string, Daten>> werte_;
};

std::string ordner_von(const std::string& pfad) {
  return plattform::pfadtext(plattform::pfad(pfad).parent_path().lexically_normal());
}

// Folder comparison by the Windows rule, trailing separators ignored.
bool gleicher_ordner(const std::string& x, const std::string& y) {
  auto ohne_ende = [](std::string s) {
    s = pfad_normalisiert(s);
    while (s.size() > 1 && s.back() == '\\') s.pop_back();
    return s;
  };
  return ohne_ende(x) == ohne_ende(y);
}

Daten benutzer_daten(const std::string& ich) {
  Daten liste(Daten::type::list);
  for (const auto& z : benutzer_liste()) {
    Daten b;
    std::string name = z.text("name");
    b.set("name", name);
    b.set("rolle", z.zahl("admin") != 0 ? "Admin" : "Benutzer");
    b.set("angelegt", utf8_anfang(z.text("created"), 10));
    b.set("pw_link", "/einrichtung/benutzer/" + prozent_kodieren(name, "@") + "/passwort");
    b.set("eigen", lower_ascii(name) == lower_ascii(ich));
    liste.push_back(b);
  }
  return liste;
}

// One card of the administration page, rendered from its own template with
// the page's values and placed into the page as HTML.
void karte(Daten& seite_daten, const std::string& schluessel, const std::string& vorlage,
           const Daten& werte) {
  seite_daten.set(schluessel, rendern(vorlage, werte));
}

// The cards are rendered outside the layout, so they get the values the
// layout gives every page themselves.
void kontext_ergaenzen(Daten& d) {
  const Daten kontext = kopfzeile();
  for (const char* k : {"angemeldet", "admin", "programmname", "version", "favicon", "copyright"}) {
    const Daten* v = kontext.get(k);
    if (v && !d.get(k)) d.set(k, *v);
  }
}

}  // namespace

void einrichtung_seite(Anfrage& a, const std::string& meldung, const std::string& fehler,
                       const std::string& pfad, const std::string& art, int code, const std::string& name,
                       const std::string& pw_fuer, bool autostart_fehler) {
  const bool erst = ersteinrichtung_noetig();
  // The administration page is for administrators only, whichever action
  // answers with it.
  auto ich_row = angemeldet_row();
  if (!erst && !(ich_row && ich_row->admin)) verweigert();
  const std::string ich = ich_row ? ich_row->name : std::string();
  const std::string db_path = DB_PATH();
  const std::string art_wert = art == "neu" ? "neu" : "oeffnen";
  std::string pfad_wert = pfad;
  if (pfad_wert.empty() && (erst || art_wert != "neu")) pfad_wert = db_path;
  const std::string programmordner = BASE_DIR();

  Werte w;
  w.set("titel", Daten("Einrichtung"));
  w.flag("erst", erst);
  w.text("db_path", db_path);
  w.text("quelle", DB_QUELLE());
  w.flag("db_vorhanden", !datenbank_problem().has_value());
  w.text("meldung", meldung);
  w.text("fehler", fehler);
  w.text("pfad", pfad_wert);
  w.flag("pfad_anders", pfad_wert != STANDARD_DB());
  w.text("art", art_wert);
  w.flag("art_neu", art_wert == "neu");
  w.text("name", name.empty() ? "admin" : name);
  w.flag("lokal", ist_lokal(a));
  w.text("ini", CONFIG_PATH());
  w.text("programm", programm_datei());
  w.text("programmordner", programmordner);
  w.text("standard_db", STANDARD_DB());
  w.text("pw_fuer", pw_fuer);
  // After a failed save the new-user form keeps name and role.
  w.text("neu_name", erst ? std::string() : name);
  w.flag("neu_admin", !erst && !name.empty() && !a.form("admin").empty());
  w.flag("db_extern", !gleicher_ordner(ordner_von(db_path), programmordner));
  w.set("benutzerliste", erst ? Daten(Daten::type::list) : benutzer_daten(ich));
  w.text("ich", ich);
  w.flag("exe", ist_paketiert());
  // The first-run box only where the Task Scheduler is.
  w.flag("autostart_moeglich", ist_paketiert() && aufgabenplanung_vorhanden());
  w.text("programmdatei_name", plattform::PROGRAMMDATEI_NAME);
  w.text("programmordner_beispiel", plattform::PROGRAMMORDNER_BEISPIEL);
  w.text("programmdatei_wort", plattform::PROGRAMMDATEI_WORT);
  w.flag("autostart_fehler", autostart_fehler);
  w.set("update", update_werte());
  w.text("autostart_aufgabe", AUTOSTART_AUFGABE);
  w.text("autostart_befehl", autostart_befehl(programm_datei()));
  // Reading the task runs schtasks.exe: only where the card shows it.
  if (ist_paketiert() && !erst) {
    if (aufgabenplanung_vorhanden())
      w.set("autostart", autostart_daten(autostart_status(), autostart_fehler));
    else
      w.set("dienst", dienst_daten());
  }

  // adresse, ip and server (the saved port and network access) come from
  // the server settings.
  Daten seite_daten = w.ueber(serverbetrieb_werte(a));
  // The first-run form after an error shows what was submitted: port and
  // boxes as the user left them (a box unticked stays unticked).
  const bool erst_zurueck = erst && a.req.method == "POST" && a.endpunkt == "einrichtung_erst";
  if (erst_zurueck) {
    Daten server;
    server.set("port", trim(a.form("port")));
    server.set("netzwerk", !a.form("netzwerk").empty());
    seite_daten.set("server", server);
  }
  seite_daten.set("autostart_an", !erst_zurueck || !a.form("autostart").empty());
  if (!erst) {
    Daten karten_daten = seite_daten;
    kontext_ergaenzen(karten_daten);
    karte(seite_daten, "karte_zugang", "einrichtung_zugang.html", karten_daten);
    karte(seite_daten, "karte_benutzer", "einrichtung_benutzer.html", karten_daten);
    karten_daten.set("sicherungen", sicherungen_werte());
    karte(seite_daten, "karte_sicherungen", "einrichtung_sicherungen.html", karten_daten);
    karte(seite_daten, "karte_update", "einrichtung_update.html", karten_daten);
    // The block "Programm" ends the autostart card and appears where that
    // card shows its buttons: packaged program, request at the server.
    if (ist_paketiert()) {
      Daten autostart_karte = karten_daten;
      if (ist_lokal(a)) karte(autostart_karte, "karte_programm", "einrichtung_programm.html", karten_daten);
      karte(seite_daten, "karte_autostart", "einrichtung_autostart.html", autostart_karte);
    }
    karte(seite_daten, "karte_server", "einrichtung_server.html", karten_daten);
    karte(seite_daten, "karte_datenbank", "einrichtung_datenbank.html", karten_daten);
  }
  seite(a, "einrichtung.html", seite_daten, code);
}

void einrichtung(Anfrage& a) {
  if (!ersteinrichtung_noetig()) {
    auto row = angemeldet_row();
    if (!row) {
      umleiten(a, "/login?weiter=/einrichtung");
      return;
    }
    if (!row->admin) verweigert();
  }
  einrichtung_seite(a, {}, {}, a.query("pfad"), a.query("art") == "neu" ? "neu" : "oeffnen");
}

}  // namespace taverdo
