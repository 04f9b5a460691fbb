// The values of the setup page's card "Autostart": the state of the task,
// what its row "Aufgabe" shows and which buttons it offers.
#include <string>
#include <vector>

#include "common/text.h"
#include "setup/autostart.h"

namespace taverdo {

namespace {

// What the row "Aufgabe" shows: the first of these that applies.
enum class Zustand { unbekannt, fehlt, andere_datei, deaktiviert, veraltet, eingerichtet };

// The order of the tests matters: a text in unbekannt outranks every flag, and a task for another
// file reports andere_datei even if it is also disabled.
Zustand zustand(const AutostartStatus& st) {
  if (!st.unbekannt.empty()) return Zustand::unbekannt;
  if (!st.vorhanden) return Zustand::fehlt;
  if (!st.passt) return Zustand::andere_datei;
  if (!st.aktiv || !st.beim_start) return Zustand::deaktiviert;
  if (!st.system || !st.veraltet.empty()) return Zustand::veraltet;
  return Zustand::eingerichtet;
}

// An empty text would count as true in a mustache section, so it becomes false.
Daten text_oder_nichts(const std::string& s) { return s.empty() ? Daten(false) : Daten(s); }

}  // namespace

Daten autostart_daten(const AutostartStatus& st, bool autostart_fehler) {
  const Zustand z = zustand(st);
  std::vector<std::string> gruende;
  // Collected in any state but shown only for veraltet, which needs a missing SYSTEM account or an
  // entry in st.veraltet, so the joined list then has at least one entry.
  if (!st.system) gruende.push_back("nicht als SYSTEM");
  gruende.insert(gruende.end(), st.veraltet.begin(), st.veraltet.end());

  Daten d;
  d.set("unbekannt", z == Zustand::unbekannt ? text_oder_nichts(st.unbekannt) : Daten(false));
  d.set("fehlt", z == Zustand::fehlt);
  d.set("andere_datei", z == Zustand::andere_datei);
  d.set("aufgabe_programm", st.programm);
  d.set("deaktiviert", z == Zustand::deaktiviert);
  d.set("veraltet", z == Zustand::veraltet ? Daten(verbinden_text(gruende, "; ")) : Daten(false));
  d.set("eingerichtet", z == Zustand::eingerichtet);
  d.set("startet",
        st.vorhanden && !st.programm.empty() ? Daten(st.programm + " " + st.argumente) : Daten(false));
  d.set("hintergrund", st.hintergrund);
  d.set("ohne_adminrechte", !st.adminrechte);
  d.set("rechte_box", !st.adminrechte || autostart_fehler);
  // At most one of the next three buttons is offered; eingerichtet gets none of them.
  d.set("knopf_einrichten", z == Zustand::unbekannt || z == Zustand::fehlt);
  d.set("knopf_umstellen", z == Zustand::andere_datei);
  d.set("knopf_neu", z == Zustand::deaktiviert || z == Zustand::veraltet);
  // Tests the fields, not the state, so a disabled task with passt set and hintergrund unset
  // offers this button beside knopf_neu.
  d.set("knopf_hintergrund", st.vorhanden && st.passt && !st.hintergrund);
  d.set("knopf_entfernen", st.vorhanden);
  return d;
}

}  // namespace taverdo
