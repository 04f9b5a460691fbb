// The XLSX reader: package relationships, workbook, shared strings, styles
// (which cells are dates) and the cells of one sheet, over pugixml. Element
// names are compared without their namespace prefix, since writers differ
// in the prefixes they use.
#include "import/xlsx_lesen.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <pugixml.hpp>

#include "common/datum.h"
#include "common/text.h"
#include "import/grenzen.h"
#include "import/zip_lesen.h"

namespace taverdo {

namespace {

// Turns the bytes of an XLSX archive into plain text tables. The constructor follows the package
// relationships to the workbook, collects the names and entry paths of its worksheets, then loads
// the shared strings and a date flag per cell style into Impl. blatt() unpacks one sheet per call
// and resolves its cells against those lists, which are only read from then on. Damage and
// exceeded limits end as an ImportFehler with a German message.
const char* const BESCHAEDIGT = "Die Arbeitsmappe ist beschädigt und kann nicht gelesen werden.";
const char* const KEINE_MAPPE = "Die Datei ist weder eine Excel-Arbeitsmappe (.xlsx) noch eine CSV-Datei.";

// The element or attribute name without its prefix.
std::string_view lokal(const char* name) {
  std::string_view n = name;
  auto p = n.find(':');
  return p == std::string_view::npos ? n : n.substr(p + 1);
}

bool heisst(const pugi::xml_node& n, std::string_view name) { return lokal(n.name()) == name; }

// Gives a null node when no child matches. pugixml lets a null node be searched and read like an
// empty one, so nested calls of kind() need no check in between.
pugi::xml_node kind(const pugi::xml_node& n, std::string_view name) {
  for (auto k : n.children())
    if (heisst(k, name)) return k;
  return {};
}

// The attribute of this local name (r:id and id alike), or an empty one.
pugi::xml_attribute attribut(const pugi::xml_node& n, std::string_view name) {
  for (auto a : n.attributes())
    if (lokal(a.name()) == name) return a;
  return {};
}

// Whitespace between elements arrives as text nodes with an empty name, so loops over children()
// have to test each node with heisst().
void xml_laden(pugi::xml_document& doc, const std::string& text) {
  // Blank text nodes are kept: a rich text run may be a single blank.
  auto r = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!r) throw ImportFehler{BESCHAEDIGT};
}

// The folder part of an entry name ("xl/workbook.xml" -> "xl/").
std::string ordner_von(const std::string& pfad) {
  auto p = pfad.rfind('/');
  return p == std::string::npos ? std::string() : pfad.substr(0, p + 1);
}

// A relationship target resolved against the folder of its source part.
std::string ziel_aufloesen(const std::string& ordner, std::string ziel) {
  std::string voll = ziel.starts_with('/') ? ziel.substr(1) : ordner + ziel;
  std::vector<std::string> teile;
  // The segments form a stack: in the folder "xl/" the target "../xl/styles.xml" gives
  // "xl/styles.xml". A ".." on an empty stack is dropped, so the result cannot lead above the
  // archive root.
  for (auto& t : teilen(voll, '/')) {
    if (t.empty() || t == ".") continue;
    if (t == "..") {
      if (!teile.empty()) teile.pop_back();
      continue;
    }
    teile.push_back(t);
  }
  return verbinden_text(teile, "/");
}

// The .rels part of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
std::string rels_von(const std::string& pfad) {
  return ordner_von(pfad) + "_rels/" + pfad.substr(ordner_von(pfad).size()) + ".rels";
}

struct Beziehung {
  std::string typ;
  std::string ziel;
};

// Relationship id -> type and resolved target of a part.
std::map<std::string, Beziehung> beziehungen(ZipLeser& zip, const std::string& teil) {
  std::map<std::string, Beziehung> r;
  auto text = zip.eintrag(teil.empty() ? "_rels/.rels" : rels_von(teil));
  // A part without a .rels entry has no relationships, which is no error; the constructor then
  // falls back to its default workbook path.
  if (!text) return r;
  pugi::xml_document doc;
  xml_laden(doc, *text);
  const std::string ordner = ordner_von(teil);
  for (auto b : kind(doc, "Relationships").children()) {
    if (!heisst(b, "Relationship")) continue;
    // External targets lie outside the archive, so there is no entry to resolve.
    if (std::string_view(b.attribute("TargetMode").value()) == "External") continue;
    r[b.attribute("Id").value()] = {b.attribute("Type").value(), ziel_aufloesen(ordner, b.attribute("Target").value())};
  }
  return r;
}

// Only the end of the type URI is compared, because the transitional and strict forms of the
// format use different prefixes for the same type.
bool typ_ist(const std::string& typ, std::string_view ende) { return endet_mit(typ, ende); }

// Writes one to four bytes: the first holds the length mark and the top bits, the others six bits
// each. U+20AC gives E2 82 AC. Surrogates are not filtered here, so the caller replaces them
// first.
void utf8_anhaengen(std::string& r, unsigned cp) {
  if (cp < 0x80) {
    r += static_cast<char>(cp);
  } else if (cp < 0x800) {
    r += static_cast<char>(0xC0 | (cp >> 6));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    r += static_cast<char>(0xE0 | (cp >> 12));
    r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    r += static_cast<char>(0xF0 | (cp >> 18));
    r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code unit of "_xHHHH_" at i, or -1.
int maskierung(std::string_view s, size_t i) {
  // An index past the end also gives -1, which xlsx_text_dekodieren needs when it looks ahead for
  // a second escape.
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, v, 16);
  // from_chars stops at the first character that is no hex digit, so "_x00G1_" fails the position
  // test and stays literal text.
  if (ec != std::errc() || p != s.data() + i + 6) return -1;
  return static_cast<int>(v);
}

// The text of a string item (<si> or <is>): its <t>, or its runs' <t>
// joined; phonetic runs are left out.
std::string item_text(const pugi::xml_node& si) {
  std::string r;
  for (auto k : si.children()) {
    if (heisst(k, "t")) {
      r += k.text().get();
    } else if (heisst(k, "r")) {
      for (auto t : k.children())
        if (heisst(t, "t")) r += t.text().get();
    }
  }
  return xlsx_text_dekodieren(r);
}

// Built-in format ids treated as dates, asked only when the workbook does not define the id
// itself. Cells with other ids, such as 18 to 21, keep their number.
bool ist_datum_format_id(int id) { return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58); }

// Column from 0 and row from 1 of a reference such as "AB12"; false when it is none.
bool zelle_lesen(std::string_view ref, size_t& spalte, size_t& zeile) {
  // The letters are base 26 digits with A as 1: "AB12" gives 1 * 26 + 2 = 28, so column 27 and row
  // 12.
  size_t i = 0, s = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
    s = s * 26 + static_cast<size_t>(ref[i] - 'A' + 1);
    // Ends early so that a long run of letters cannot overflow s.
    if (s > 20000) return false;
    ++i;
  }
  // Letters and digits must both be present. On failure spalte and zeile stay untouched.
  if (i == 0 || i == ref.size()) return false;
  size_t z = 0;
  auto [p, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), z);
  if (ec != std::errc() || p != ref.data() + ref.size() || z == 0) return false;
  spalte = s - 1;
  zeile = z;
  return true;
}

std::string zu_viele_zeilen() {
  return "Die Tabelle hat mehr als " + std::to_string(IMPORT_ZEILEN_MAX) +
         " Zeilen. Bitte die Datei in kleinere Teile aufteilen.";
}

std::string zu_viele_spalten() {
  return "Die Tabelle hat Inhalt in mehr als " + std::to_string(IMPORT_SPALTEN_MAX) + " Spalten.";
}

std::string zu_gross() { return "Die Tabelle ist entpackt zu groß und wird nicht gelesen."; }

}  // namespace

std::string xlsx_text_dekodieren(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int cp = maskierung(s, i);
    if (cp < 0) {
      r += s[i];
      continue;
    }
    // Leaves i on the closing underscore, which the loop's ++i then passes. Decoded text is not
    // scanned again, so "_x005F_x0041_" gives the literal "_x0041_".
    i += 6;
    // A character above U+FFFF takes two escapes: "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600. A high surrogate without its partner becomes U+FFFD, and what follows is
    // read on its own.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      int tief = maskierung(s, i + 1);
      if (tief >= 0xDC00 && tief <= 0xDFFF) {
        utf8_anhaengen(r, 0x10000 + ((static_cast<unsigned>(cp) - 0xD800) << 10) + (static_cast<unsigned>(tief) - 0xDC00));
        i += 7;
        continue;
      }
      utf8_anhaengen(r, 0xFFFD);
      continue;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF) cp = 0xFFFD;
    utf8_anhaengen(r, static_cast<unsigned>(cp));
  }
  return r;
}

std::string xlsx_tageszahl_datum(std::string_view zahl, bool system_1904) {
  double v = 0;
  auto [p, ec] = std::from_chars(zahl.data(), zahl.data() + zahl.size(), v);
  if (ec != std::errc() || p != zahl.data() + zahl.size() || !std::isfinite(v)) return {};
  // The fraction is the time of day and is dropped: 45000.75 counts as day 45000, in the 1900
  // system 2023-03-15.
  double ganz = std::floor(v);
  if (ganz < 0 || ganz > 2958465) return {};
  long long tage = static_cast<long long>(ganz);
  long long basis;
  if (system_1904) {
    basis = tage_seit_epoche(Tag{1904, 1, 1});
  } else {
    // The basis shifts by one day at the gap: 59 gives 1900-02-28 and 61 gives 1900-03-01.
    if (tage == 0 || tage == 60) return {};
    // Day 1 is 1900-01-01; the 1900 system counts a 29 February 1900.
    basis = tage < 60 ? tage_seit_epoche(Tag{1899, 12, 31}) : tage_seit_epoche(Tag{1899, 12, 30});
  }
  return iso_tag(tag_aus_tagen(basis + tage));
}

// The letter m decides nothing, since it can also mean minutes: "hh:mm" is no date, "mmm yy" is
// one by its y, and "[Red]0" is none because the bracket hides the d.
bool xlsx_format_ist_datum(std::string_view code) {
  bool zitat = false, klammer = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (zitat) {
      if (c == '"') zitat = false;
      continue;
    }
    if (klammer) {
      if (c == ']') klammer = false;
      continue;
    }
    if (c == '"') zitat = true;
    else if (c == '[') klammer = true;
    else if (c == '\\' || c == '_' || c == '*') ++i;
    else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y') return true;
  }
  return false;
}

// namen and pfade run in parallel, one index per sheet. Cells refer to texte and datum_stil by
// position, so filling them must keep the order of the file.
struct XlsxMappe::Impl {
  explicit Impl(std::string_view bytes) : zip(bytes) {}
  ZipLeser zip;
  std::vector<std::string> namen;
  std::vector<std::string> pfade;
  std::vector<std::string> texte;  // shared strings
  std::vector<bool> datum_stil;    // per cellXfs index
  bool system_1904 = false;
};

XlsxMappe::XlsxMappe(std::string_view bytes) : impl_(std::make_unique<Impl>(bytes)) {
  auto& zip = impl_->zip;
  std::string mappe_pfad;
  for (const auto& [id, b] : beziehungen(zip, ""))
    if (typ_ist(b.typ, "/officeDocument")) mappe_pfad = b.ziel;
  if (mappe_pfad.empty()) mappe_pfad = "xl/workbook.xml";
  // A ZIP file without a workbook (an OpenDocument or Word file) is no
  // workbook at all rather than a damaged one.
  auto mappe_text = zip.eintrag(mappe_pfad);
  if (!mappe_text) throw ImportFehler{KEINE_MAPPE};
  pugi::xml_document mappe;
  xml_laden(mappe, *mappe_text);
  auto wurzel = kind(mappe, "workbook");
  if (!wurzel) throw ImportFehler{KEINE_MAPPE};
  // A missing element or attribute reads as an empty value, which selects the 1900 system.
  std::string_view jahr1904 = attribut(kind(wurzel, "workbookPr"), "date1904").value();
  impl_->system_1904 = jahr1904 == "1" || jahr1904 == "true";

  auto bez = beziehungen(zip, mappe_pfad);
  for (auto b : kind(wurzel, "sheets").children()) {
    if (!heisst(b, "sheet")) continue;
    auto it = bez.find(attribut(b, "id").value());
    // Sheets of another type, such as chart sheets, are left out, so a sheet index counts
    // worksheets only.
    if (it == bez.end() || !typ_ist(it->second.typ, "/worksheet")) continue;
    impl_->namen.push_back(b.attribute("name").value());
    impl_->pfade.push_back(it->second.ziel);
  }
  if (impl_->namen.empty()) throw ImportFehler{"Die Arbeitsmappe enthält kein Tabellenblatt."};

  for (const auto& [id, b] : bez) {
    if (typ_ist(b.typ, "/sharedStrings")) {
      auto text = zip.eintrag(b.ziel);
      // Cells point into this list, so its absence is damage. Missing styles only mean that date
      // cells keep their day numbers.
      if (!text) throw ImportFehler{BESCHAEDIGT};
      pugi::xml_document doc;
      xml_laden(doc, *text);
      for (auto si : kind(doc, "sst").children())
        if (heisst(si, "si")) impl_->texte.push_back(item_text(si));
    } else if (typ_ist(b.typ, "/styles")) {
      auto text = zip.eintrag(b.ziel);
      if (!text) continue;
      pugi::xml_document doc;
      xml_laden(doc, *text);
      auto stile = kind(doc, "styleSheet");
      std::map<int, bool> eigene;
      for (auto f : kind(stile, "numFmts").children())
        if (heisst(f, "numFmt"))
          eigene[f.attribute("numFmtId").as_int(-1)] = xlsx_format_ist_datum(f.attribute("formatCode").value());
      for (auto xf : kind(stile, "cellXfs").children()) {
        if (!heisst(xf, "xf")) continue;
        int id = xf.attribute("numFmtId").as_int(0);
        // A format defined in the workbook wins over the built-in meaning of the same id.
        auto e = eigene.find(id);
        impl_->datum_stil.push_back(e != eigene.end() ? e->second : ist_datum_format_id(id));
      }
    }
  }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
XlsxMappe::~XlsxMappe() = default;

const std::vector<std::string>& XlsxMappe::blaetter() const { return impl_->namen; }

Tabelle XlsxMappe::blatt(size_t i) {
  // at() refuses a bad index before namen[i] is read below. Each call unpacks the entry anew and
  // counts again towards the archive's total limit.
  auto text = impl_->zip.eintrag(impl_->pfade.at(i));
  if (!text) throw ImportFehler{BESCHAEDIGT};
  pugi::xml_document doc;
  xml_laden(doc, *text);
  // pugixml has its own copy, so the unpacked XML is released before the cells are collected.
  text.reset();
  auto ws = kind(doc, "worksheet");
  if (!ws) throw ImportFehler{BESCHAEDIGT};

  // Keyed by the sheet's row number, so gaps between rows take no memory.
  std::map<size_t, std::vector<std::string>> zeilen;
  size_t bytes = 0;
  auto setzen = [&](size_t zeile, size_t spalte, std::string wert) {
    // Blank cells are dropped before the limits, so mere formatting creates no row and no column.
    if (wert.empty()) return;
    // Tested before the resize, so that a far reference cannot create a huge row.
    if (spalte >= IMPORT_SPALTEN_MAX) throw ImportFehler{zu_viele_spalten()};
    bytes += wert.size();
    if (bytes > IMPORT_TABELLE_MAX) throw ImportFehler{zu_gross()};
    auto& z = zeilen[zeile];
    // Counts rows with content, not the highest number: text in rows 1 and 900000 makes two rows.
    if (zeilen.size() > IMPORT_ZEILEN_MAX + IMPORT_KOPF_SUCHE) throw ImportFehler{zu_viele_zeilen()};
    if (z.size() <= spalte) z.resize(spalte + 1);
    z[spalte] = std::move(wert);
  };

  size_t zeile = 0;
  for (auto row : kind(ws, "sheetData").children()) {
    if (!heisst(row, "row")) continue;
    size_t r = row.attribute("r").as_ullong(0);
    // A row without a number follows the previous one, the first being 1. Cells without a
    // reference do the same: after B3 comes column C, and the first cell starts at A.
    zeile = r > 0 ? r : zeile + 1;
    size_t spalte = 0;
    bool erste = true;
    for (auto c : row.children()) {
      if (!heisst(c, "c")) continue;
      size_t s = 0, z = 0;
      if (zelle_lesen(c.attribute("r").value(), s, z)) spalte = s;
      else if (!erste) ++spalte;
      erste = false;
      std::string_view typ = c.attribute("t").value();
      std::string v = kind(c, "v").text().get();
      std::string wert;
      if (typ == "s") {
        size_t index = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), index);
        if (ec != std::errc() || index >= impl_->texte.size()) throw ImportFehler{BESCHAEDIGT};
        wert = impl_->texte[index];
      } else if (typ == "inlineStr") {
        wert = item_text(kind(c, "is"));
      } else if (typ == "str" || typ == "e") {
        wert = xlsx_text_dekodieren(v);
      } else if (typ == "b") {
        wert = v.empty() ? "" : (v == "0" ? "FALSCH" : "WAHR");
      } else if (typ == "d") {
        // Cuts a date with time, such as 2024-03-15T00:00:00, to its day; other values stay whole.
        wert = v.size() >= 10 && ist_datum(std::string_view(v).substr(0, 10)) ? v.substr(0, 10) : v;
      } else {
        size_t stil = c.attribute("s").as_ullong(0);
        wert = v;
        // When the number is no day, for example 0.5 in the 1900 system, the cell keeps the number
        // as text.
        if (!v.empty() && stil < impl_->datum_stil.size() && impl_->datum_stil[stil]) {
          std::string datum = xlsx_tageszahl_datum(v, impl_->system_1904);
          if (!datum.empty()) wert = datum;
        }
      }
      setzen(zeile, spalte, std::move(wert));
    }
  }

  // Merged cells: the first cell's text over the merged area, within the
  // rows that hold anything.
  for (auto m : kind(ws, "mergeCells").children()) {
    if (!heisst(m, "mergeCell")) continue;
    std::string ref = m.attribute("ref").value();
    auto dp = ref.find(':');
    size_t s1, z1, s2, z2;
    if (dp == std::string::npos || !zelle_lesen(std::string_view(ref).substr(0, dp), s1, z1) ||
        !zelle_lesen(std::string_view(ref).substr(dp + 1), s2, z2) || s2 < s1 || z2 < z1)
      continue;
    auto erste = zeilen.find(z1);
    if (erste == zeilen.end() || erste->second.size() <= s1 || erste->second[s1].empty()) continue;
    // A copy, because the resize below can move the strings of this same row.
    const std::string wert = erste->second[s1];
    for (auto it = zeilen.lower_bound(z1); it != zeilen.end() && it->first <= z2; ++it) {
      // With A2:C3 merged and text in A2 and D3, the cells B2, C2 and A3 to C3 are filled. Columns
      // beyond the limit are cut off here without an error, and cells with their own text keep it.
      for (size_t s = s1; s <= s2 && s < IMPORT_SPALTEN_MAX; ++s) {
        if (s < it->second.size() && !it->second[s].empty()) continue;
        bytes += wert.size();
        if (bytes > IMPORT_TABELLE_MAX) throw ImportFehler{zu_gross()};
        if (it->second.size() <= s) it->second.resize(s + 1);
        it->second[s] = wert;
      }
    }
  }

  Tabelle t;
  t.name = impl_->namen[i];
  // The map yields the rows in ascending order, and each keeps its sheet row number although empty
  // rows are missing between them.
  for (auto& [nummer, zellen] : zeilen) {
    TabellenZeile z{nummer, std::move(zellen)};
    if (!zeile_leer(z)) t.zeilen.push_back(std::move(z));
  }
  return t;
}

}  // namespace taverdo
