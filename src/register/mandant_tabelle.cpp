// The long parts of the company page, written directly: the rows of the
// activity table and the items of the open-points list. The markup is the
// template's, and every value is escaped as the template engine escapes it,
// so the page reads the same; no template data is built per row.
#include "common/datum.h"
#include "common/text.h"
#include "register/katalog.h"
#include "register/mandant.h"

namespace taverdo {

namespace {

// Catalogue positions of the fields the table shows (looked up once, at
// first use: the catalogue is built during start-up).
struct Spaltennummern {
  size_t nr = feld_nr("nr"), bezeichnung = feld_nr("bezeichnung"), rechtsgrundlage = feld_nr("rechtsgrundlage"),
         besondere = feld_nr("besondere"), dsfa = feld_nr("dsfa"), status = feld_nr("status"),
         letzte_pruefung = feld_nr("letzte_pruefung");
};
const Spaltennummern& nummern() {
  static const Spaltennummern n;
  return n;
}

void text(std::string& out, std::string_view s) { out.append(s.data(), s.size()); }

}  // namespace

void verarbeitung_zeile_schreiben(std::string& out, const Datensatz& e, size_t luecken, bool faellig) {
  const Spaltennummern& F = nummern();
  const std::string& vid = wert(e, "id");
  const std::string& geprueft = wert(e, F.letzte_pruefung);
  text(out, "    <tr>\n      <td style=\"white-space:nowrap\">");
  html_anhaengen(out, wert(e, F.nr));
  text(out, "</td>\n      <td><a href=\"/v/");
  html_anhaengen(out, vid);
  text(out, "/bearbeiten\">");
  html_anhaengen(out, wert(e, F.bezeichnung));
  text(out, "</a></td>\n      <td>");
  html_anhaengen(out, kuerzen(wert(e, F.rechtsgrundlage), 70));
  text(out, "</td>\n      <td>");
  html_anhaengen(out, wert(e, F.besondere));
  text(out, "</td>\n      <td>");
  html_anhaengen(out, wert(e, F.dsfa));
  text(out, "</td>\n      <td>");
  html_anhaengen(out, wert(e, F.status));
  text(out, "</td>\n      <td>");
  html_anhaengen(out, geprueft.empty() ? std::string_view("–") : std::string_view(geprueft));
  if (faellig) text(out, " <span class=\"badge warn\">fällig</span>");
  text(out, "</td>\n      <td>");
  if (luecken > 0) {
    text(out, "<span class=\"badge warn\">");
    html_anhaengen(out, std::to_string(luecken) + " offen");
    text(out, "</span>");
  } else {
    text(out, "<span class=\"badge\">vollständig</span>");
  }
  text(out,
       "</td>\n      <td class=\"noprint\" style=\"white-space:nowrap\">\n        <form method=\"post\" "
       "action=\"/v/");
  html_anhaengen(out, vid);
  text(out,
       "/geprueft\" style=\"display:inline\"><button type=\"submit\" class=\"secondary\" title=\"Heute als "
       "geprüft markieren\">✔ geprüft</button></form>\n        <a href=\"/v/");
  html_anhaengen(out, vid);
  text(out, "/historie\">Historie</a>\n      </td>\n    </tr>\n");
}

void offener_punkt_schreiben(std::string& out, const Datensatz& e, const std::vector<std::string>& luecken) {
  if (luecken.empty()) return;
  const Spaltennummern& F = nummern();
  text(out, "    <li><a href=\"/v/");
  html_anhaengen(out, wert(e, "id"));
  text(out, "/bearbeiten\">");
  html_anhaengen(out, wert(e, F.nr));
  text(out, " ");
  html_anhaengen(out, wert(e, F.bezeichnung));
  text(out, "</a>: ");
  for (size_t k = 0; k < luecken.size(); ++k) {
    if (k) text(out, "; ");
    html_anhaengen(out, luecken[k]);
  }
  text(out, "</li>\n");
}

std::string verarbeitungen_zeilen(const MandantSeite& s) {
  std::string out;
  out.reserve(s.eintraege.size() * 900);
  for (size_t i = 0; i < s.eintraege.size(); ++i)
    verarbeitung_zeile_schreiben(out, s.eintraege[i], s.luecken[i].size(), s.faellig[i]);
  return out;
}

std::string offene_punkte_zeilen(const MandantSeite& s) {
  std::string out;
  for (size_t i = 0; i < s.eintraege.size(); ++i) offener_punkt_schreiben(out, s.eintraege[i], s.luecken[i]);
  return out;
}

}  // namespace taverdo
