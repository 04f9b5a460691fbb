// Routes of the documents: print view, CSV and XLSX export. Open to every
// signed-in user (the frame's guard); a company id without a row is 404.
#include "documents/routen.h"

#include "common/text.h"
#include "documents/csv.h"
#include "documents/dateiantwort.h"
#include "documents/dateiname.h"
#include "documents/dokument.h"
#include "documents/druck.h"
#include "documents/eintraege.h"
#include "documents/mappe.h"
#include "documents/xlsx.h"
#include "register/mandant.h"
#include "server/anfrage.h"
#include "server/gzip_teile.h"
#include "server/kompression.h"
#include "server/rahmen.h"
#include "server/seitenspeicher.h"

namespace taverdo {

namespace {

void herunterladen(Anfrage& a, const std::string& name, std::string inhalt, const char* typ) {
  a.res.status = 200;
  a.res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  a.res.set_content(std::move(inhalt), typ);
}

// The print view's data and its long parts, compressed (bytes that are not
// UTF-8 already replaced): what the register gives, without the frame.
struct GepackteDruckansicht {
  Daten daten;
  GzipTeil bloecke, vertraege, audits;
};

std::shared_ptr<const GepackteDruckansicht> druckansicht_gepackt(Anfrage& a, std::int64_t mid) {
  auto& con = a.db();
  const std::string stand = stand_heute();
  const std::string schluessel = "druck\n" + con.pfad() + "\n" + std::to_string(mid) + "\n" + stand;
  const auto vorher = datenstand(con);
  if (vorher)
    if (auto g = gespeichert(schluessel, *vorher))
      return std::static_pointer_cast<const GepackteDruckansicht>(g);
  auto neu = std::make_shared<GepackteDruckansicht>();
  Seitenteile teile;
  // The blocks are compressed as they are written: the page never exists
  // whole as text.
  neu->daten = druck_seite(con, get_mandant(con, mid), stand, teile, &neu->bloecke);
  for (const auto& [name, text] : teile) {
    GzipTeil& t = name == "vertraege" ? neu->vertraege : neu->audits;
    t.anhaengen(utf8_gueltig(text) ? text : utf8_bereinigen(text));
    t.abschliessen();
  }
  const auto nachher = datenstand(con);
  if (vorher && nachher && *vorher == *nachher)
    speichern(
        schluessel, *vorher, neu,
        neu->bloecke.daten().size() + neu->vertraege.daten().size() + neu->audits.daten().size() + 4096);
  return neu;
}

// GET /mandant/{mid}/druck: the whole register as one printable page.
void druck(Anfrage& a) {
  // The parts as they were compressed, while nothing has been written
  // since; a browser that takes gzip gets them as they are.
  const auto g = druckansicht_gepackt(a, a.id("mid"));
  // Bytes that are not UTF-8 (a register written by an older version or
  // another program) are replaced in every part: the page is UTF-8 whatever
  // is stored.
  seite_aus_teilen(a, "druck.html", g->daten, {},
                   {{"eintraege", &g->bloecke}, {"vertraege", &g->vertraege}, {"audits", &g->audits}},
                   gzip_erlaubt(a.req.get_header_value("Accept-Encoding")), true);
}

// GET /mandant/{mid}/export.csv: the activities as a CSV file.
void export_csv(Anfrage& a) {
  auto& con = a.db();
  Datensatz m = get_mandant(con, a.id("mid"));
  herunterladen(a, export_dateiname(wert(m, "name"), ".csv"), csv_datei(alle_eintraege(con, datensatz_id(m))),
                "text/csv; charset=utf-8");
}

// GET /mandant/{mid}/export.xlsx: the whole register as a workbook.
void export_xlsx(Anfrage& a) {
  auto& con = a.db();
  Datensatz m = get_mandant(con, a.id("mid"));
  if (!mappe_verfuegbar()) {
    a.res.status = 501;
    a.res.set_content("Der Excel-Export braucht den Arbeitsmappen-Baustein, der in diesem Programm fehlt.\n",
                      "text/plain; charset=utf-8");
    return;
  }
  const std::string name = export_dateiname(wert(m, "name"), ".xlsx");
  const std::int64_t mid = datensatz_id(m);
  // The activities go into the sheet as they are read, the sheet's rows
  // into the temporary folder, and the finished file leaves from there.
  const RegisterDokument d = dokument_ohne_eintraege(con, std::move(m));
  const auto datei = xlsx_schreiben(
      d, stand_heute(),
      [&](const std::function<void(const Datensatz&)>& zeile) { alle_eintraege_je_zeile(con, mid, zeile); });
  datei_als_antwort(a, datei, name, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

}  // namespace

void dokumente_routen(Router& r) {
  r.get("/mandant/{mid:int}/druck", "druck", druck);
  r.get("/mandant/{mid:int}/export.csv", "export_csv", export_csv);
  r.get("/mandant/{mid:int}/export.xlsx", "export_xlsx", export_xlsx);
}

}  // namespace taverdo
