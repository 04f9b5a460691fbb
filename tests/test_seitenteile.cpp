// The directly written parts of the company page and the print view against
// the template markup they replace: for values with quotes, ampersands,
// angle brackets, apostrophes, umlauts, emoji, blanks and empty fields the
// writers give byte for byte what the template engine gave. And the frame
// sets the parts into the page unchanged.
#include <gtest/gtest.h>

#include <kainjow/mustache.hpp>
#include <string>
#include <vector>

#include "common/datum.h"
#include "common/text.h"
#include "documents/druck.h"
#include "register/katalog.h"
#include "register/mandant.h"
#include "server/vorlagen.h"

using namespace taverdo;

namespace {

// The table rows and list items exactly as the page templates wrote them.
const char* const ZEILEN_VORLAGE = R"({{#eintraege}}
    <tr>
      <td style="white-space:nowrap">{{nr}}</td>
      <td><a href="/v/{{vid}}/bearbeiten">{{bezeichnung}}</a></td>
      <td>{{rechtsgrundlage}}</td>
      <td>{{besondere}}</td>
      <td>{{dsfa}}</td>
      <td>{{status}}</td>
      <td>{{geprueft}}{{#faellig}} <span class="badge warn">fällig</span>{{/faellig}}</td>
      <td>{{#hat_luecken}}<span class="badge warn">{{luecken_anzahl}}</span>{{/hat_luecken}}{{^hat_luecken}}<span class="badge">vollständig</span>{{/hat_luecken}}</td>
      <td class="noprint" style="white-space:nowrap">
        <form method="post" action="/v/{{vid}}/geprueft" style="display:inline"><button type="submit" class="secondary" title="Heute als geprüft markieren">✔ geprüft</button></form>
        <a href="/v/{{vid}}/historie">Historie</a>
      </td>
    </tr>
{{/eintraege}}
)";
// The section tags stand alone on their lines, so the engine drops those lines together with their
// line breaks. Each entry yields exactly one li line and an empty list yields no text at all,
// which the writer has to match.
const char* const OFFENE_VORLAGE = R"({{#offene}}
    <li><a href="/v/{{vid}}/bearbeiten">{{nr}} {{bezeichnung}}</a>: {{luecken}}</li>
{{/offene}}
)";
// Both levels use the name kopf. Inside reihen the engine looks in the innermost object first, so
// the row label hides the block heading there.
const char* const DRUCK_VORLAGE = R"({{#eintraege}}
<table class="print-v"><colgroup><col style="width:30%"><col></colgroup>
<tr><th colspan="2" style="width:auto">{{kopf}}</th></tr>
{{#reihen}}
<tr><th>{{kopf}}</th><td>{{wert}}</td></tr>
{{/reihen}}
</table>
{{/eintraege}}
)";

// A template that does not parse is reported here with the engine's own message, so a typing error
// in it is not mistaken for a difference in the writers.
std::string vorlage_rendern(const char* vorlage, const Daten& d) {
  kainjow::mustache::mustache m{std::string(vorlage)};
  EXPECT_TRUE(m.is_valid()) << m.error_message();
  return m.render(d);
}

// Values that escaping and shortening can get wrong.
const std::vector<std::string> WERTE = {
    "",
    "Kunden & Lieferanten",
    "<script>alert('x')</script>",
    "Zitat \"wörtlich\" und 'einfach'",
    "Ärzte, Öffnung, Übermittlung, Straße",
    "Emoji 🙂 und ✔ – Gedankenstrich",
    "  führende und folgende Blanks  ",
    "–",
    "Zeile eins\nZeile zwei",
    "&amp; schon kodiert &lt;",
    "Art. 6 Abs. 1 lit. b DSGVO & \"Art. 9\" <Gesundheit> für Mitarbeiter 'innen' – sehr lange Rechtsgrundlage 🙂",
};

// A register whose fields run through WERTE, shifted per field.
std::vector<Datensatz> eintraege() {
  std::vector<Datensatz> r;
  for (size_t i = 0; i < WERTE.size(); ++i) {
    Datensatz e = leerer_eintrag();
    e["id"] = std::to_string(i + 1);
    // With 11 values, entry 0 gives field 0 the empty text and field 1 "Kunden & Lieferanten";
    // entry 1 starts one value later. Over the 11 entries each field meets each value once, and
    // neighbouring fields never hold the same one.
    for (size_t k = 0; k < FIELDS.size(); ++k) e[FIELDS[k].key] = WERTE[(i + k) % WERTE.size()];
    r.push_back(e);
  }
  return r;
}

}  // namespace

TEST(Seitenteile, EscapingWieDieVorlage) {
  std::string alle;
  // The counter is an int because an unsigned char would wrap before reaching 256 and loop
  // forever. Bytes from 128 up are not valid UTF-8 in this order, so this also pins that they are
  // treated byte by byte.
  for (int c = 1; c < 256; ++c) alle += static_cast<char>(c);
  for (const auto& w : std::vector<std::string>{alle, "", "&<>\"'", "\"\"''&&"}) {
    // The text already in out must survive: the function appends and does not replace.
    std::string out = "vorher|";
    html_anhaengen(out, w);
    EXPECT_EQ(out, "vorher|" + kainjow::mustache::html_escape(w));
  }
}

TEST(Seitenteile, TabellenzeilenWieDieVorlage) {
  MandantSeite s;
  s.eintraege = eintraege();
  // faellig and luecken run parallel to eintraege, one element per entry. The steps 3 and 4 mix
  // the cases: entry 0 is due without gaps, 1 has a gap only, 3 has both, 4 has neither.
  for (size_t i = 0; i < s.eintraege.size(); ++i) {
    s.faellig.push_back(i % 3 == 0);
    std::vector<std::string> l;
    for (size_t k = 0; k < i % 4; ++k) l.push_back(WERTE[(i + k) % WERTE.size()]);
    s.luecken.push_back(l);
  }

  kainjow::mustache::list zeilen, offene;
  for (size_t i = 0; i < s.eintraege.size(); ++i) {
    const Datensatz& e = s.eintraege[i];
    const std::string& geprueft = wert(e, "letzte_pruefung");
    // The legal basis is shortened before the engine escapes it, so the limit of 70 applies to the
    // raw text and no entity such as &amp; is cut in half. Only an empty check date becomes a
    // dash; other empty fields stay empty cells.
    kainjow::mustache::object z{{"vid", wert(e, "id")},
                                {"nr", wert(e, "nr")},
                                {"bezeichnung", wert(e, "bezeichnung")},
                                {"rechtsgrundlage", kuerzen(wert(e, "rechtsgrundlage"), 70)},
                                {"besondere", wert(e, "besondere")},
                                {"dsfa", wert(e, "dsfa")},
                                {"status", wert(e, "status")},
                                {"geprueft", geprueft.empty() ? std::string("–") : geprueft},
                                {"faellig", Daten(bool(s.faellig[i]))},
                                {"hat_luecken", Daten(!s.luecken[i].empty())},
                                {"luecken_anzahl", std::to_string(s.luecken[i].size()) + " offen"}};
    zeilen.emplace_back(z);
    // Entries without gaps get no list item: 0, 4 and 8 are left out, so 8 of the 11 remain.
    if (!s.luecken[i].empty())
      offene.emplace_back(kainjow::mustache::object{{"vid", wert(e, "id")},
                                                    {"nr", wert(e, "nr")},
                                                    {"bezeichnung", wert(e, "bezeichnung")},
                                                    {"luecken", verbinden_text(s.luecken[i], "; ")}});
  }
  Daten d;
  d["eintraege"] = Daten(zeilen);
  d["offene"] = Daten(offene);
  EXPECT_EQ(verarbeitungen_zeilen(s), vorlage_rendern(ZEILEN_VORLAGE, d));
  EXPECT_EQ(offene_punkte_zeilen(s), vorlage_rendern(OFFENE_VORLAGE, d));
}

TEST(Seitenteile, DruckbloeckeWieDieVorlage) {
  const auto liste = eintraege();
  for (bool av : {false, true}) {
    kainjow::mustache::list bloecke;
    for (const auto& e : liste) {
      kainjow::mustache::list reihen;
      for (const auto& f : FIELDS) {
        if (f.key == "nr" || f.key == "bezeichnung") continue;
        const std::string& v = wert(e, f.key);
        const bool leer = v.empty() || v == "–";
        // An empty field or a lone dash drops its row only if the field is additional, or meant
        // for processors while av is false. An empty processor field that is not additional is
        // therefore missing in the first pass and printed as a dash in the second; other empty
        // fields show the dash in both.
        if (leer && (f.zusatz || (f.nur_auftragsverarbeiter && !av))) continue;
        reihen.emplace_back(kainjow::mustache::object{{"kopf", f.label}, {"wert", v.empty() ? "–" : v}});
      }
      bloecke.emplace_back(kainjow::mustache::object{
          {"kopf", wert(e, "nr") + " – " + wert(e, "bezeichnung")}, {"reihen", Daten(reihen)}});
    }
    Daten d;
    d["eintraege"] = Daten(bloecke);
    EXPECT_EQ(druck_eintraege(liste, av), vorlage_rendern(DRUCK_VORLAGE, d)) << (av ? "Auftragsverarbeiter" : "");
  }
}

TEST(Seitenteile, TeileWerdenUnveraendertEingesetzt) {
  Seitenteile teile{{"a", "<tr>&amp;</tr>\n"}, {"b", ""}};
  std::string out;
  // Three cases in one text: a is inserted without being escaped again, the empty b removes its
  // marker, and c, which has no part, keeps its marker.
  teile_einsetzen(out, "x" + teil_marke("a") + "y" + teil_marke("b") + teil_marke("c") + "z", teile);
  EXPECT_EQ(out, "x<tr>&amp;</tr>\ny" + teil_marke("c") + "z");
  // A marker cannot come from a value: escaping removes its "<".
  std::string wert;
  html_anhaengen(wert, teil_marke("a"));
  out.clear();
  teile_einsetzen(out, wert, teile);
  EXPECT_EQ(out, wert);
}
