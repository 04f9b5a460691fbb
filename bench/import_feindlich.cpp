// Benchmark of hostile imports: the real server in-process on a loopback
// port, a signed-in client uploads each hostile file (small on the wire,
// large when unpacked or read naively) once alone and four times at once.
// Printed per case: the answer, the process's peak memory above the idle
// state before the upload (VmHWM after resetting it through
// /proc/self/clear_refs, against VmRSS before), the CPU time of the
// process (user + system) and the wall time; and the same for reading the
// file alone (import_lesen, without plan and preview page). Also the
// preview form of 63 MiB with 200 column fields. Linux only.
#include <httplib.h>
#include <malloc.h>
#include <sys/resource.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/datum.h"
#include "import/datei.h"
#include "import/grenzen.h"
#include "platform/plattform.h"
#include "platform/zeit.h"
#include "programm/routen.h"
#include "server/db.h"
#include "server/pfade.h"
#include "server/schema.h"
#include "server/server.h"
#include "users/passwort.h"

namespace fs = std::filesystem;
using namespace taverdo;

namespace {

const std::string XML_KOPF = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string NS_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string wiederholt(const std::string& teil, size_t mal) {
  std::string r;
  r.reserve(teil.size() * mal);
  for (size_t i = 0; i < mal; ++i) r += teil;
  return r;
}

// A deflated ZIP archive of the entries.
std::string zip_bauen(const std::vector<std::pair<std::string, std::string>>& eintraege) {
  fs::path datei =
      fs::temp_directory_path() / ("taverdo-bench-" + std::to_string(std::random_device{}()) + ".zip");
  int fehler = 0;
  zip_t* z = zip_open(datei.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &fehler);
  if (!z) throw std::runtime_error("zip_open");
  for (const auto& [name, inhalt] : eintraege) {
    zip_source_t* q = zip_source_buffer(z, inhalt.data(), inhalt.size(), 0);
    if (!q || zip_file_add(z, name.c_str(), q, ZIP_FL_OVERWRITE) < 0)
      throw std::runtime_error("zip_file_add");
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  std::ifstream ein(datei, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  fs::remove(datei);
  return s.str();
}

// A workbook of one sheet (its XML) and optional shared strings.
std::string mappe(const std::string& blatt, const std::string& sst = {}) {
  std::string rels =
      "<Relationship Id=\"rId1\" Type=\"" + NS_REL + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  std::vector<std::pair<std::string, std::string>> t;
  t.emplace_back("_rels/.rels", XML_KOPF +
                                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                    "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                                    NS_REL +
                                    "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  if (!sst.empty()) {
    rels += "<Relationship Id=\"rIdS\" Type=\"" + NS_REL + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    t.emplace_back("xl/sharedStrings.xml", sst);
  }
  t.emplace_back("xl/workbook.xml",
                 XML_KOPF + "<workbook xmlns=\"" + NS_MAIN + "\" xmlns:r=\"" + NS_REL +
                     "\"><sheets><sheet name=\"Tabelle1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                     "</workbook>");
  t.emplace_back(
      "xl/_rels/workbook.xml.rels",
      XML_KOPF + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
          rels + "</Relationships>");
  t.emplace_back("xl/worksheets/sheet1.xml", blatt);
  return zip_bauen(t);
}

std::string spalte(size_t s) {
  std::string r;
  for (size_t n = s + 1; n > 0; n = (n - 1) / 26) r.insert(r.begin(), static_cast<char>('A' + (n - 1) % 26));
  return r;
}

const std::string KOPF =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nr.</t></is></c><c r=\"B1\" t=\"inlineStr\">"
    "<is><t>Bezeichnung</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>Zweck</t></is></c></row>";

// Rows 2..zeilen+1 with the columns 0..spalten-1 filled by shared string 0.
std::string gefuellt(size_t zeilen, size_t spalten) {
  std::string r = KOPF;
  for (size_t z = 2; z < zeilen + 2; ++z) {
    r += "<row r=\"" + std::to_string(z) + "\">";
    for (size_t s = 0; s < spalten; ++s)
      r += "<c r=\"" + spalte(s) + std::to_string(z) + "\" t=\"s\"><v>0</v></c>";
    r += "</row>";
  }
  return r;
}

std::string blatt(const std::string& zeilen, const std::string& merges = {}) {
  return XML_KOPF + "<worksheet xmlns=\"" + NS_MAIN + "\"><sheetData>" + zeilen + "</sheetData>" +
         (merges.empty() ? "" : "<mergeCells>" + merges + "</mergeCells>") + "</worksheet>";
}

std::string sst(const std::string& items) {
  return XML_KOPF + "<sst xmlns=\"" + NS_MAIN + "\">" + items + "</sst>";
}

struct Fall {
  std::string name;
  std::function<std::string()> bauen;
};

std::vector<Fall> faelle() {
  const std::string kurz = sst("<si><t>Lohnverrechnung</t></si>");
  return {
      {"31 MB leere gemeinsame Texte",
       [] { return mappe(blatt(KOPF), sst(wiederholt("<si/>", 31'000'000 / 5))); }},
      {"10 M offene Ebenen",
       [] {
         return mappe(XML_KOPF + "<worksheet xmlns=\"" + NS_MAIN + "\"><sheetData>" +
                      wiederholt("<a>", 10'000'000));
       }},
      {"Marke von 30 MB",
       [] { return mappe(blatt(KOPF + "<row r=\"2\" x=\"" + std::string(30'000'000, 'x') + "\"/>")); }},
      {"Zipbombe 70 MB Leerzeichen",
       [] {
         return mappe(blatt(KOPF + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" +
                            std::string(70'000'000, ' ') + "</t></is></c></row>"));
       }},
      {"2.000 verbundene über 5000x60",
       [kurz] {
         return mappe(blatt(gefuellt(5000, 60), wiederholt("<mergeCell ref=\"A2:BH5001\"/>", 2000)), kurz);
       }},
      {"20.000 verbundene über 5000x60",
       [kurz] {
         return mappe(blatt(gefuellt(5000, 60), wiederholt("<mergeCell ref=\"A2:BH5001\"/>", 20000)), kurz);
       }},
      {"1 M verbundene über 2000x10",
       [kurz] {
         return mappe(blatt(gefuellt(2000, 10), wiederholt("<mergeCell ref=\"A2:J2001\"/>", 1'000'000)),
                      kurz);
       }},
      {"500.000 getrennte verbundene",
       [kurz] {
         std::string m;
         for (size_t z = 2; z < 5002; ++z)
           for (size_t s = 0; s < 100; ++s)
             m += "<mergeCell ref=\"" + spalte(s) + std::to_string(z) + ":" + spalte(s) + std::to_string(z) +
                  "\"/>";
         return mappe(blatt(gefuellt(5000, 100), m), kurz);
       }},
      {"5000x27 Zellen à 120 Bytes",
       [] { return mappe(blatt(gefuellt(5000, 27)), sst("<si><t>" + std::string(120, 'a') + "</t></si>")); }},
  };
}

long long kb_aus_status(const char* feld) {
  std::ifstream f("/proc/self/status");
  std::string zeile;
  while (std::getline(f, zeile))
    if (zeile.rfind(feld, 0) == 0) return std::atoll(zeile.c_str() + std::strlen(feld));
  return -1;
}

double cpu_sekunden() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Messung {
  double spitze_mb = 0, cpu = 0, wand = 0;
  std::string antwort;
};

// Runs the requests (one per thread) and measures around them.
Messung messen(const std::vector<std::function<std::string()>>& anfragen) {
  malloc_trim(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long long ruhe = kb_aus_status("VmRSS:");
  const double cpu0 = cpu_sekunden();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::string> antworten(anfragen.size());
  std::vector<std::thread> faeden;
  for (size_t i = 0; i < anfragen.size(); ++i) faeden.emplace_back([&, i] { antworten[i] = anfragen[i](); });
  for (auto& f : faeden) f.join();
  Messung m;
  m.wand = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.cpu = cpu_sekunden() - cpu0;
  m.spitze_mb = static_cast<double>(kb_aus_status("VmHWM:") - ruhe) / 1024.0;
  m.antwort = antworten[0];
  return m;
}

// The message of the answer page, or what the preview says.
std::string kurzfassung(const httplib::Result& r) {
  if (!r) return "keine Antwort";
  const std::string& b = r->body;
  auto p = b.find("id=\"import-meldung\">");
  if (p != std::string::npos) {
    p += 20;
    auto e = b.find('<', p);
    return b.substr(p, std::min<size_t>(e - p, 70));
  }
  if (b.find("name=\"token\"") != std::string::npos) return "Vorschau";
  return "Status " + std::to_string(r->status);
}

}  // namespace

int main(int argc, char** argv) {
  // An argument picks the cases whose name contains it (for a profiler).
  const std::string nur = argc > 1 ? argv[1] : "";
  plattform::speicher_einrichten();
  fs::path ordner =
      fs::temp_directory_path() / ("taverdo-bench-import-" + std::to_string(std::random_device{}()));
  fs::create_directories(ordner);
  int status = 0;
  try {
    programmordner_festlegen(ordner.string());
    aktive_datenbank_setzen(STANDARD_DB(), "Benchmark");
    init_db(STANDARD_DB());
    {
      auto con = db::Verbindung::oeffnen(STANDARD_DB(), true);
      con.ausfuehren(
          "INSERT INTO mandant (name, rolle, created) VALUES ('Tischlerei Gruber GmbH', 'Verantwortlicher', "
          "?)",
          {now_iso()});
      con.ausfuehren("INSERT INTO benutzer (name, pw_hash, admin, created) VALUES ('admin', ?, 1, ?)",
                     {passwort_hash("geheim123", "", 1000), now_iso()});
      con.commit();
    }
    Router router = alle_routen();
    auto svr = server_bauen(router);
    int port = svr->bind_to_any_port("127.0.0.1");
    std::thread lauf([&] { svr->listen_after_bind(); });
    while (!svr->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    std::string cookie;
    {
      httplib::Client c("127.0.0.1", port);
      auto r = c.Post("/login", {{"Origin", origin}},
                      httplib::Params{{"name", "admin"}, {"passwort", "geheim123"}, {"weiter", "/"}});
      if (!r || r->status != 302) throw std::runtime_error("Anmeldung fehlgeschlagen");
      for (const auto& [k, v] : r->headers)
        if (k == "Set-Cookie") cookie = v.substr(0, v.find(';'));
    }
    const httplib::Headers kopf{{"Origin", origin}, {"Cookie", cookie}};
    auto hochladen = [&](const std::string& datei) {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(600, 0);
      httplib::MultipartFormDataItems teile{{"datei", datei, "feindlich.xlsx", "application/octet-stream"}};
      return c.Post("/mandant/1/import", kopf, teile);
    };

    std::printf(
        "Spitze = Speicher des Prozesses über dem Ruhestand davor (VmHWM - VmRSS), CPU = user + system\n"
        "des ganzen Prozesses, Wand = Zeit bis zur letzten Antwort. Lesen = import_lesen allein, einmal und\n"
        "viermal zugleich; Anfr. = Hochladen über HTTP mit Plan und Vorschauseite, einmal und viermal "
        "zugleich.\n\n");
    std::printf("%-34s %8s  %10s %6s  %10s %6s  %10s %6s %6s  %10s %6s %6s  %s\n", "Fall", "Datei kB",
                "Lesen 1", "CPU s", "Lesen 4", "CPU s", "Anfr. 1", "CPU s", "Wand s", "Anfr. 4", "CPU s",
                "Wand s", "Antwort");
    for (const auto& f : faelle()) {
      if (f.name.find(nur) == std::string::npos) continue;
      const std::string datei = f.bauen();
      auto lesen = [&] {
        ImportQuelle q;
        try {
          import_lesen(datei, std::nullopt, q);
        } catch (const ImportFehler&) {
        }
        return std::string();
      };
      Messung l1 = messen({lesen});
      Messung l4 = messen({lesen, lesen, lesen, lesen});
      auto eine = [&] { return kurzfassung(hochladen(datei)); };
      Messung m1 = messen({eine});
      Messung m4 = messen({eine, eine, eine, eine});
      std::printf(
          "%-34s %8zu  %7.1f MB %6.2f  %7.1f MB %6.2f  %7.1f MB %6.2f %6.2f  %7.1f MB %6.2f %6.2f  %s\n",
          f.name.c_str(), datei.size() / 1024, l1.spitze_mb, l1.cpu, l4.spitze_mb, l4.cpu, m1.spitze_mb,
          m1.cpu, m1.wand, m4.spitze_mb, m4.cpu, m4.wand, m1.antwort.c_str());
      std::fflush(stdout);
    }

    if (std::string("Vorschauformular").find(nur) != std::string::npos) {
      // The preview form: 63 MiB url-encoded with 200 column fields.
      std::string spalten;
      for (int i = 0; i < 200; ++i)
        spalten += "<c r=\"" + spalte(static_cast<size_t>(i)) + "1\" t=\"inlineStr\"><is><t>" +
                   (i == 0 ? std::string("Bezeichnung") : "Spalte " + std::to_string(i)) + "</t></is></c>";
      std::string breit =
          mappe(blatt("<row r=\"1\">" + spalten +
                      "</row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Lohn</t></is></c></row>"));
      auto v = hochladen(breit);
      std::string token;
      if (v) {
        auto p = v->body.find("name=\"token\" value=\"");
        if (p != std::string::npos) token = v->body.substr(p + 20, v->body.find('"', p + 20) - p - 20);
      }
      std::string form = "token=" + token + "&blatt=0&blatt_gezeigt=0";
      for (int i = 0; i < 200; ++i) form += "&spalte_" + std::to_string(i) + "=notizen";
      form += "&fuell=" + std::string(63 * 1024 * 1024 - form.size() - 7, 'x');
      auto vorschau = [&] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(600, 0);
        return kurzfassung(
            c.Post("/mandant/1/import/vorschau", kopf, form, "application/x-www-form-urlencoded"));
      };
      Messung m1 = messen({vorschau});
      Messung m4 = messen({vorschau, vorschau, vorschau, vorschau});
      std::printf("%-34s %8zu  %10s %6s  %10s %6s  %7.1f MB %6.2f %6.2f  %7.1f MB %6.2f %6.2f  %s\n",
                  "Vorschauformular 63 MiB, 200 Sp.", form.size() / 1024, "", "", "", "", m1.spitze_mb,
                  m1.cpu, m1.wand, m4.spitze_mb, m4.cpu, m4.wand, m1.antwort.c_str());
      std::printf(
          "\n(Beim Vorschauformular zählen die Kopien des Clients im selben Prozess mit: das Formular "
          "selbst\n"
          "und je Anfrage eine Kopie von 63 MiB in cpp-httplib.)\n");
    }
    svr->stop();
    lauf.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FEHLER: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(ordner);
  return status;
}
