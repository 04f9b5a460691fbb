// Fixtures of the import tests: uploading a file as a browser does
// (multipart/form-data), confirming the preview with its hidden fields,
// building ZIP archives and small workbooks part by part, and reading a
// company's activities and history back.
#pragma once
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "register/katalog.h"
#include "test_export_hilfe.h"

namespace taverdo::test {

// The browser's cookies and Origin, for requests of the import's own client
// (with a read time-out long enough for a large register in a sanitizer
// build; the default one is shorter).
inline httplib::Headers browser_kopf(const Browser& b) {
  httplib::Headers h{{"Origin", "http://127.0.0.1:" + std::to_string(b.port)}};
  std::string cookie;
  for (const auto& [k, v] : b.cookies) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
  if (!cookie.empty()) h.emplace("Cookie", cookie);
  return h;
}

inline httplib::Client import_client(const Browser& b) {
  httplib::Client c("127.0.0.1", b.port);
  c.set_read_timeout(300, 0);
  return c;
}

// POST of the file as the upload form sends it.
inline httplib::Result hochladen(Browser& b, std::int64_t mid, const std::string& dateiname,
                                 const std::string& inhalt) {
  httplib::MultipartFormDataItems teile{{"datei", inhalt, dateiname, "application/octet-stream"}};
  return import_client(b).Post(pfad(mid, "/import").c_str(), browser_kopf(b), teile);
}

// The value of a hidden or selected form field of a page ("" when absent).
inline std::string vorschau_wert(const std::string& html, const std::string& name) {
  const std::string muster = "name=\"" + name + "\" value=\"";
  auto p = html.find(muster);
  if (p == std::string::npos) return {};
  p += muster.size();
  return html.substr(p, html.find('"', p) - p);
}

// The fields the preview form sends, with extra values (a sheet, column
// assignments) replacing or adding to them.
inline httplib::Params vorschau_felder(const std::string& html, const std::map<std::string, std::string>& extra = {}) {
  httplib::Params p{{"token", vorschau_wert(html, "token")}, {"plan", vorschau_wert(html, "plan")},
                    {"blatt_gezeigt", vorschau_wert(html, "blatt_gezeigt")}};
  std::string blatt = vorschau_wert(html, "blatt");
  if (blatt.empty()) blatt = vorschau_wert(html, "blatt_gezeigt");
  p.emplace("blatt", blatt);
  for (const auto& [k, v] : extra) {
    p.erase(k);
    p.emplace(k, v);
  }
  return p;
}

// Confirms the preview; returns the response (a redirect when it worked).
inline httplib::Result bestaetigen(Browser& b, std::int64_t mid, const std::string& html,
                                   const std::map<std::string, std::string>& extra = {}) {
  return import_client(b).Post(pfad(mid, "/import/bestaetigen").c_str(), browser_kopf(b),
                               vorschau_felder(html, extra));
}

// Uploads and confirms; returns the company page the import leads to.
inline std::string importieren(Browser& b, std::int64_t mid, const std::string& dateiname,
                               const std::string& inhalt) {
  auto v = hochladen(b, mid, dateiname, inhalt);
  if (!v || v->status != 200) throw std::runtime_error("Vorschau fehlgeschlagen");
  auto r = bestaetigen(b, mid, v->body);
  if (!r || r->status != 302) throw std::runtime_error("Import nicht bestätigt:\n" + (r ? r->body : ""));
  auto seite = b.get(r->get_header_value("Location"));
  return seite ? seite->body : "";
}

// A ZIP archive of the given entries (name -> bytes), deflated.
inline std::string zip_bauen(const std::vector<std::pair<std::string, std::string>>& eintraege) {
  TempOrdner t;
  const std::string datei = t / "a.zip";
  int fehler = 0;
  zip_t* z = zip_open(datei.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &fehler);
  if (!z) throw std::runtime_error("zip_open");
  for (const auto& [name, inhalt] : eintraege) {
    zip_source_t* q = zip_source_buffer(z, inhalt.data(), inhalt.size(), 0);
    if (!q || zip_file_add(z, name.c_str(), q, ZIP_FL_OVERWRITE) < 0) throw std::runtime_error("zip_file_add");
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  return datei_lesen(datei);
}

inline const std::string XML_KOPF = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline const std::string NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string NS_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The parts of a workbook around the given sheets (name, sheet XML), with
// optional shared strings and styles.
inline std::vector<std::pair<std::string, std::string>> mappe_teile(
    const std::vector<std::pair<std::string, std::string>>& blaetter, const std::string& sst = {},
    const std::string& stile = {}, const std::string& mappe_pr = {}) {
  std::vector<std::pair<std::string, std::string>> t;
  t.emplace_back("[Content_Types].xml",
                 XML_KOPF + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  t.emplace_back("_rels/.rels",
                 XML_KOPF + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"" + NS_REL + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                            "</Relationships>");
  std::string sheets, rels;
  for (size_t i = 0; i < blaetter.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    sheets += "<sheet name=\"" + blaetter[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + NS_REL + "/worksheet\" Target=\"worksheets/sheet" + n +
            ".xml\"/>";
    t.emplace_back("xl/worksheets/sheet" + n + ".xml", blaetter[i].second);
  }
  if (!sst.empty()) {
    rels += "<Relationship Id=\"rIdS\" Type=\"" + NS_REL + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    t.emplace_back("xl/sharedStrings.xml", sst);
  }
  if (!stile.empty()) {
    rels += "<Relationship Id=\"rIdT\" Type=\"" + NS_REL + "/styles\" Target=\"/xl/styles.xml\"/>";
    t.emplace_back("xl/styles.xml", stile);
  }
  t.emplace_back("xl/workbook.xml", XML_KOPF + "<workbook xmlns=\"" + NS_MAIN + "\" xmlns:r=\"" + NS_REL + "\">" +
                                        mappe_pr + "<sheets>" + sheets + "</sheets></workbook>");
  t.emplace_back("xl/_rels/workbook.xml.rels",
                 XML_KOPF + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                     rels + "</Relationships>");
  return t;
}

// A sheet's XML around the given rows (the <row> elements) and merges.
inline std::string blatt_xml(const std::string& zeilen, const std::string& merges = {}) {
  return XML_KOPF + "<worksheet xmlns=\"" + NS_MAIN + "\"><sheetData>" + zeilen + "</sheetData>" +
         (merges.empty() ? "" : "<mergeCells>" + merges + "</mergeCells>") + "</worksheet>";
}

// An inline-string cell.
inline std::string zelle(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + text + "</t></is></c>";
}

// The company's activities in nr order, as stored (catalogue keys only).
inline std::vector<std::map<std::string, std::string>> taetigkeiten(TestServer& s, std::int64_t mid) {
  std::vector<std::map<std::string, std::string>> r;
  auto con = s.db();
  for (const auto& z : con.abfragen("SELECT * FROM verarbeitung WHERE mandant_id = ? ORDER BY nr, id",
                                    {static_cast<long long>(mid)})) {
    std::map<std::string, std::string> e;
    for (const auto& key : FIELD_KEYS) e[key] = z.text(key);
    r.push_back(std::move(e));
  }
  return r;
}

inline long long zaehlen(TestServer& s, const std::string& sql) {
  auto con = s.db();
  auto z = con.eine(sql);
  return z ? std::stoll(z->text(0)) : -1;
}

}  // namespace taverdo::test
