// Routes of the company: the start page, creating the one company, its page
// and saving its master data.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/datum.h"
#include "common/text.h"
#include "platform/zeit.h"
#include "register/mandant.h"
#include "register/routen.h"
#include "server/anfrage.h"
#include "server/gzip_teile.h"
#include "server/kompression.h"
#include "server/rahmen.h"
#include "server/seitenspeicher.h"

namespace taverdo {

namespace {

std::string mandant_pfad(std::int64_t mid) { return "/mandant/" + std::to_string(mid); }

// GET /: the company's page, or the welcome page while there is none.
void startseite(Anfrage& a) {
  if (auto m = das_unternehmen(a.db())) return umleiten(a, mandant_pfad(datensatz_id(*m)));
  seite(a, "index.html", willkommen_daten());
}

// POST /mandant/neu: creates the company unless one exists.
void mandant_neu(Anfrage& a) {
  auto& con = a.db();
  if (auto m = das_unternehmen(con)) return umleiten(a, mandant_pfad(datensatz_id(*m)));
  std::string name = trim(a.form("name"));
  if (name.empty()) return umleiten(a, "/");
  std::string rolle = rolle_oder_standard(a.form("rolle"));
  // The emptiness test is repeated inside the write lock, so two tabs that
  // post at the same moment still leave one company.
  int neu = 0;
  std::int64_t mid = 0;
  try {
    neu = con.ausfuehren(
        "INSERT INTO mandant (name, rolle, anschrift, kontakt, dsb, vertreter, created) "
        "SELECT ?, ?, '', '', '', '', ? WHERE NOT EXISTS (SELECT 1 FROM mandant)",
        {name, rolle, now_iso()});
    mid = neu ? con.letzte_id() : 0;
    con.commit();
  } catch (const db::Fehler& e) {
    Daten d = willkommen_daten();
    d.set("fehler", speicherfehler(a, e));
    d.set("name", name);
    d.set("rollen", rollen_liste(rolle));
    seite(a, "index.html", d, SPEICHERFEHLER_STATUS);
    return;
  }
  if (!neu) {
    auto m = das_unternehmen(con);
    if (!m) return umleiten(a, "/");
    mid = datensatz_id(*m);
  }
  umleiten(a, mandant_pfad(mid));
}

// The result of a confirmed import, which redirects here with its counts.
std::optional<std::string> import_meldung(const Anfrage& a) {
  auto zahl = [&](const char* name) -> std::optional<std::string> {
    std::string z = a.query(name);
    if (z.empty() || z.size() > 9 || z.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::to_string(std::stoul(z));
  };
  auto n = zahl("importiert"), m = zahl("aktualisiert"), k = zahl("unveraendert");
  if (!n || !m || !k) return std::nullopt;
  std::string text =
      *n + " Verarbeitungstätigkeiten importiert, " + *m + " aktualisiert, " + *k + " unverändert.";
  // Rows of the file that could not be stored, left out by the user's choice.
  if (auto u = zahl("uebersprungen"); u && *u != "0")
    text += " " + (*u == "1" ? std::string("1 Zeile der Datei wurde") : *u + " Zeilen der Datei wurden") +
            " nicht gespeichert.";
  return text;
}

// The company page's data and its two long parts, compressed: what the
// register gives, without the frame or anything of the request.
struct GepackteMandantseite {
  Daten daten;
  GzipTeil zeilen, offene;
};

GzipTeil packen(const std::string& text) {
  GzipTeil t;
  t.anhaengen(text);
  t.abschliessen();
  return t;
}

std::shared_ptr<const GepackteMandantseite> mandantseite_gepackt(Anfrage& a, std::int64_t mid) {
  auto& con = a.db();
  // The state is part of the key: the page is reused until anything is
  // written, and the date because of the items due for review.
  const std::string schluessel =
      "mandant\n" + con.pfad() + "\n" + std::to_string(mid) + "\n" + iso_tag(heute());
  const auto vorher = datenstand(con);
  if (vorher)
    if (auto g = gespeichert(schluessel, *vorher))
      return std::static_pointer_cast<const GepackteMandantseite>(g);
  auto neu = std::make_shared<GepackteMandantseite>();
  Seitenteile teile;
  neu->daten = mandant_seite_daten(mandant_seite_schreiben(con, get_mandant(con, mid)), teile);
  for (const auto& [name, text] : teile) (name == "eintraege" ? neu->zeilen : neu->offene) = packen(text);
  const auto nachher = datenstand(con);
  if (vorher && nachher && *vorher == *nachher)
    speichern(schluessel, *vorher, neu, neu->zeilen.daten().size() + neu->offene.daten().size() + 4096);
  return neu;
}

// GET /mandant/{mid}: the company page.
void mandant(Anfrage& a) {
  // The register's parts as they were compressed, while nothing has been
  // written since; a browser that takes gzip gets them as they are.
  const auto g = mandantseite_gepackt(a, a.id("mid"));
  Daten d = g->daten;
  if (auto meldung = import_meldung(a)) d.set("import_meldung", *meldung);
  seite_aus_teilen(a, "mandant.html", std::move(d), {}, {{"eintraege", &g->zeilen}, {"offene", &g->offene}},
                   gzip_erlaubt(a.req.get_header_value("Accept-Encoding")));
}

// POST /mandant/{mid}/bearbeiten: saves the master data.
void mandant_bearbeiten(Anfrage& a) {
  auto& con = a.db();
  std::int64_t mid = datensatz_id(get_mandant(con, a.id("mid")));
  std::string rolle = rolle_oder_standard(a.form("rolle"));
  std::string name = trim(a.form("name"));
  // An empty name is refused without a message; nothing of the submission is kept.
  if (!name.empty()) {
    const std::vector<std::pair<const char*, std::string>> werte = {
        {"name", name},
        {"rolle", rolle},
        {"anschrift", trim(a.form("anschrift"))},
        {"kontakt", trim(a.form("kontakt"))},
        {"dsb", trim(a.form("dsb"))},
        {"vertreter", trim(a.form("vertreter"))}};
    try {
      con.ausfuehren(
          "UPDATE mandant SET name = ?, rolle = ?, anschrift = ?, kontakt = ?, dsb = ?, vertreter = ? "
          "WHERE id = ?",
          {werte[0].second, werte[1].second, werte[2].second, werte[3].second, werte[4].second,
           werte[5].second, mid});
      con.commit();
    } catch (const db::Fehler& e) {
      // The company page again, its master-data form open with what was typed.
      std::string fehler = speicherfehler(a, e);
      Daten d = mandant_seite_daten(mandant_seite_laden(con, get_mandant(con, mid)));
      for (const auto& [feld, text] : werte) d.set(feld, text);
      d.set("rollen", rollen_liste(rolle));
      d.set("fehler", fehler);
      seite(a, "mandant.html", d, SPEICHERFEHLER_STATUS);
      return;
    }
  }
  umleiten(a, mandant_pfad(mid));
}

}  // namespace

void mandant_routen(Router& r) {
  r.get("/", "index", startseite);
  r.post("/mandant/neu", "mandant_neu", mandant_neu);
  r.get("/mandant/{mid:int}", "mandant", mandant);
  r.post("/mandant/{mid:int}/bearbeiten", "mandant_bearbeiten", mandant_bearbeiten);
}

}  // namespace taverdo
