// The XLSX reader: package relationships, workbook, shared strings, styles
// (which cells are dates) and the cells of one sheet. Every part is read as
// a stream of XML events (xml_strom.h) straight from the archive, so a part
// costs what is kept of it: the shared strings in one buffer, the cells of
// the sheet, each counted against its bound while it arrives.
#include "import/xlsx_lesen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "common/datum.h"
#include "common/text.h"
#include "import/grenzen.h"
#include "import/xml_strom.h"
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

// The relationships and sheets a workbook may declare (more are no
// workbook a program wrote), and the bytes of a relationship's target and
// a sheet's name that are kept.
constexpr size_t BEZIEHUNGEN_MAX = IMPORT_ZIP_EINTRAEGE_MAX;
constexpr size_t ZIEL_MAX = 1024;
constexpr size_t BLATTNAME_MAX = 255;
// Number formats of their own in the styles that are remembered.
constexpr size_t FORMATE_MAX = 10000;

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

bool ist_datum_format_id(int id) {
  return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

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

std::string zu_gross() {
  return "Die Arbeitsmappe ist entpackt zu groß: die Zellen des Tabellenblatts ergeben mehr als " +
         std::to_string(IMPORT_TABELLE_MAX / (1024 * 1024)) +
         " MB Text. Bitte die Datei in kleinere Teile aufteilen.";
}

// Reads a part of the archive with the reader; false when there is no
// such part.
bool teil_lesen(ZipLeser& zip, const std::string& teil, XmlLeser& leser) {
  XmlStrom strom(leser);
  if (!zip.strom(teil, [&](const char* d, size_t n) { strom.lesen(d, n); })) return false;
  strom.ende();
  return true;
}

// The folder part of an entry name ("xl/workbook.xml" -> "xl/").
std::string ordner_von(const std::string& pfad) {
  auto p = pfad.rfind('/');
  return p == std::string::npos ? std::string() : pfad.substr(0, p + 1);
}

// A relationship target resolved against the folder of its source part.
std::string ziel_aufloesen(const std::string& ordner, std::string_view ziel) {
  std::string voll = ziel.starts_with('/') ? std::string(ziel.substr(1)) : ordner + std::string(ziel);
  std::vector<std::string> teile;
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

// The root element of a part must have this name.
struct Wurzel {
  std::string_view erwartet;
  bool gesehen = false;
  bool passt = false;
  // True for the root element itself.
  bool pruefen(std::string_view name) {
    if (gesehen) return false;
    gesehen = true;
    passt = name == erwartet;
    return true;
  }
};

// Relationship id -> type and resolved target of a part.
class BeziehungsLeser : public XmlLeser {
 public:
  explicit BeziehungsLeser(std::string ordner) : ordner_(std::move(ordner)) {}
  std::map<std::string, Beziehung> r;

  void anfang(std::string_view name, const char** a) override {
    if (wurzel_.pruefen(name)) return;
    if (!wurzel_.passt || name != "Relationship") return;
    if (xml_attribut(a, "TargetMode") == "External") return;
    std::string_view ziel = xml_attribut(a, "Target"), id = xml_attribut(a, "Id"),
                     typ = xml_attribut(a, "Type");
    if (ziel.size() > ZIEL_MAX || id.size() > ZIEL_MAX || typ.size() > ZIEL_MAX) return;
    if (r.size() >= BEZIEHUNGEN_MAX) throw ImportFehler{BESCHAEDIGT};
    r[std::string(id)] = {std::string(typ), ziel_aufloesen(ordner_, ziel)};
  }

 private:
  std::string ordner_;
  Wurzel wurzel_{"Relationships"};
};

std::map<std::string, Beziehung> beziehungen(ZipLeser& zip, const std::string& teil) {
  BeziehungsLeser l(ordner_von(teil));
  teil_lesen(zip, teil.empty() ? "_rels/.rels" : rels_von(teil), l);
  return std::move(l.r);
}

// Only the end of the type URI is compared, because the transitional and strict forms of the
// format use different prefixes for the same type.
bool typ_ist(const std::string& typ, std::string_view ende) { return endet_mit(typ, ende); }

// The sheets of workbook.xml, its date system.
class MappenLeser : public XmlLeser {
 public:
  struct Blatt {
    std::string name, id;
    bool sichtbar = true;
  };
  std::vector<Blatt> blaetter;
  bool system_1904 = false;
  Wurzel wurzel{"workbook"};

  void anfang(std::string_view name, const char** a) override {
    if (wurzel.pruefen(name) || !wurzel.passt) return;
    if (name == "workbookPr") {
      std::string_view j = xml_attribut(a, "date1904");
      system_1904 = j == "1" || j == "true";
    } else if (name == "sheets") {
      in_sheets_ = true;
    } else if (name == "sheet" && in_sheets_) {
      if (blaetter.size() >= BEZIEHUNGEN_MAX) throw ImportFehler{BESCHAEDIGT};
      std::string_view n = xml_attribut(a, "name"), id = xml_attribut(a, "id"),
                       state = xml_attribut(a, "state");
      if (id.size() > ZIEL_MAX) return;
      blaetter.push_back({utf8_anfang(n.substr(0, BLATTNAME_MAX * 4), BLATTNAME_MAX), std::string(id),
                          state != "hidden" && state != "veryHidden"});
    }
  }
  void ende(std::string_view name) override {
    if (name == "sheets") in_sheets_ = false;
  }

 private:
  bool in_sheets_ = false;
};

// Which cell formats (cellXfs, by index) show dates.
class StilLeser : public XmlLeser {
 public:
  std::vector<bool> datum_stil;

  void anfang(std::string_view name, const char** a) override {
    if (wurzel_.pruefen(name) || !wurzel_.passt) return;
    if (name == "numFmts") {
      in_formate_ = true;
    } else if (name == "cellXfs") {
      in_xfs_ = true;
    } else if (name == "numFmt" && in_formate_) {
      if (eigene_.size() < FORMATE_MAX)
        eigene_[zahl(xml_attribut(a, "numFmtId"), -1)] = xlsx_format_ist_datum(xml_attribut(a, "formatCode"));
    } else if (name == "xf" && in_xfs_) {
      int id = zahl(xml_attribut(a, "numFmtId"), 0);
      auto e = eigene_.find(id);
      datum_stil.push_back(e != eigene_.end() ? e->second : ist_datum_format_id(id));
    }
  }
  void ende(std::string_view name) override {
    if (name == "numFmts") in_formate_ = false;
    if (name == "cellXfs") in_xfs_ = false;
  }

 private:
  static int zahl(std::string_view t, int sonst) {
    int v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() ? v : sonst;
  }
  Wurzel wurzel_{"styleSheet"};
  std::map<int, bool> eigene_;
  bool in_formate_ = false, in_xfs_ = false;
};

// The text of a string item (<si> or <is>) as its events arrive: its <t>,
// or its runs' <t> joined; phonetic runs (<rPh>) are left out.
struct ItemText {
  std::string text;
  int phonetisch = 0;
  bool in_t = false;

  void anfang(std::string_view name) {
    if (name == "rPh")
      ++phonetisch;
    else if (name == "t" && phonetisch == 0)
      in_t = true;
  }
  void ende(std::string_view name) {
    if (name == "rPh")
      --phonetisch;
    else if (name == "t")
      in_t = false;
  }
  bool stueck(std::string_view s) {
    if (!in_t) return false;
    text += s;
    return true;
  }
  void leeren() {
    text.clear();
    phonetisch = 0;
    in_t = false;
  }
};

// The cell reference of column (from 0) and row (from 1): "AB12".
std::string zellname(size_t spalte, size_t zeile) {
  std::string buchstaben;
  for (size_t s = spalte + 1; s > 0; s = (s - 1) / 26)
    buchstaben.insert(buchstaben.begin(), static_cast<char>('A' + (s - 1) % 26));
  return buchstaben + std::to_string(zeile);
}

std::string kein_utf8_zelle(const std::string& zelle, const std::string& blatt) {
  return "Die Arbeitsmappe kann nicht gelesen werden: der Text in Zelle " + zelle + " des Tabellenblatts „" +
         blatt +
         "“ enthält Bytes, die kein gültiger UTF-8-Text sind. Bitte den Text dieser Zelle neu eingeben und "
         "die "
         "Datei erneut speichern.";
}

std::string kein_utf8_text(const std::string& anfang) {
  return "Die Arbeitsmappe kann nicht gelesen werden: der Text „" + anfang +
         "…“ enthält Bytes, die kein gültiger UTF-8-Text sind. Bitte diesen Text neu eingeben und die Datei "
         "erneut "
         "speichern.";
}

// Makes room for dazu more elements in c, growing by half at a time and
// never beyond what the bound of the shared strings leaves.
template <typename C>
bool platz(C& c, size_t dazu, size_t andere) {
  const size_t element = sizeof(typename C::value_type);
  if (c.size() + dazu <= c.capacity()) return true;
  size_t noetig = c.size() + dazu;
  size_t neu = std::max(noetig, c.capacity() + c.capacity() / 2 + 16);
  // Near the bound, the rest of it at once (never one element at a time).
  if (andere + noetig * element > IMPORT_TEXTE_MAX) return false;
  if (andere + neu * element > IMPORT_TEXTE_MAX) neu = (IMPORT_TEXTE_MAX - andere) / element;
  c.reserve(neu);
  return true;
}

// The shared strings, kept in one buffer and counted against their bound
// while they arrive (a small file may declare millions of them).
struct GemeinsameTexte {
  std::string alle;
  std::vector<uint32_t> enden;  // end of item i in alle
  // Items from this index on could not be read (bytes that are not UTF-8
  // in the item of this index, whose start is schlecht_text).
  std::optional<size_t> schlecht_ab;
  std::string schlecht_text;

  size_t kosten(size_t dazu = 0) const {
    return alle.capacity() + enden.capacity() * sizeof(uint32_t) + dazu;
  }
  // Appends an item; false when the buffers would grow beyond the bound.
  bool anhaengen(std::string_view text) {
    if (!platz(alle, text.size(), enden.capacity() * sizeof(uint32_t))) return false;
    if (!platz(enden, 1, alle.capacity())) return false;
    alle += text;
    enden.push_back(static_cast<uint32_t>(alle.size()));
    return true;
  }
  size_t anzahl() const { return enden.size(); }
  std::string_view text(size_t i) const {
    size_t von = i == 0 ? 0 : enden[i - 1];
    return std::string_view(alle).substr(von, enden[i] - von);
  }
};

std::string texte_zu_gross() {
  return "Die Arbeitsmappe enthält mehr Text, als ein Import aufnimmt (mehr als " +
         std::to_string(IMPORT_TEXTE_MAX / (1024 * 1024)) + " MB oder mehr als " +
         std::to_string(IMPORT_TEXTE_ANZAHL_MAX) + " verschiedene Texte), und wird nicht gelesen.";
}

std::string zelle_zu_lang(const std::string& wo) {
  return "Die Arbeitsmappe ist entpackt zu groß: " + wo + " enthält mehr Text, als eine Zelle fasst.";
}

// Ends the reading of the shared strings at an item that is not UTF-8.
struct TexteEnden {};

class TexteLeser : public XmlLeser {
 public:
  explicit TexteLeser(GemeinsameTexte& t) : t_(t) {}

  void anfang(std::string_view name, const char**) override {
    if (wurzel_.pruefen(name) || !wurzel_.passt) return;
    if (name == "si") {
      in_si_ = true;
      item_.leeren();
    } else if (in_si_) {
      item_.anfang(name);
    }
  }
  void ende(std::string_view name) override {
    if (!in_si_) return;
    if (name != "si") return item_.ende(name);
    in_si_ = false;
    std::string text = xlsx_text_dekodieren(item_.text);
    if (t_.anzahl() >= IMPORT_TEXTE_ANZAHL_MAX || !t_.anhaengen(text)) throw ImportFehler{texte_zu_gross()};
    item_.leeren();
  }
  void text(std::string_view s) override {
    if (!in_si_ || !item_.stueck(s)) return;
    if (item_.text.size() > IMPORT_ZELLE_MAX)
      throw ImportFehler{zelle_zu_lang("der Text „" + utf8_anfang(item_.text, 40) + "…“")};
    if (t_.kosten(item_.text.size()) > IMPORT_TEXTE_MAX) throw ImportFehler{texte_zu_gross()};
  }
  void kein_utf8() override {
    if (!in_si_) return;
    t_.schlecht_ab = t_.anzahl();
    t_.schlecht_text = utf8_anfang(item_.text, 40);
    throw TexteEnden{};
  }

 private:
  GemeinsameTexte& t_;
  Wurzel wurzel_{"sst"};
  bool in_si_ = false;
  ItemText item_;
};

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

namespace {

// What the cells of every sheet are read with.
struct MappenDaten {
  GemeinsameTexte texte;
  std::vector<bool> datum_stil;  // per cellXfs index
  bool system_1904 = false;
};

// The cells of one sheet as they arrive, then its merged areas.
class BlattLeser : public XmlLeser {
 public:
  BlattLeser(const MappenDaten& m, const std::string& name) : m_(m), name_(name) {}

  std::map<size_t, std::vector<std::string>> zeilen;

  void anfang(std::string_view name, const char** a) override {
    if (wurzel_.pruefen(name)) {
      if (!wurzel_.passt) throw ImportFehler{BESCHAEDIGT};
      return;
    }
    if (name == "sheetData") {
      in_daten_ = !daten_fertig_;
    } else if (!in_daten_) {
      if (name == "mergeCell" && daten_fertig_) verbinden(xml_attribut(a, "ref"));
    } else if (in_zelle_) {
      if (name == "v") {
        in_v_ = !v_gesehen_;
        v_gesehen_ = true;
      } else if (name == "is") {
        in_is_ = true;
      } else if (in_is_) {
        is_.anfang(name);
      }
    } else if (name == "row") {
      size_t r = 0;
      std::string_view t = xml_attribut(a, "r");
      std::from_chars(t.data(), t.data() + t.size(), r);
      zeile_ = r > 0 ? r : zeile_ + 1;
      spalte_ = 0;
      erste_ = true;
    } else if (name == "c") {
      in_zelle_ = true;
      size_t s = 0, z = 0;
      ref_ = xml_attribut(a, "r");
      if (zelle_lesen(ref_, s, z))
        spalte_ = s;
      else if (!erste_)
        ++spalte_;
      erste_ = false;
      typ_ = xml_attribut(a, "t");
      std::string_view st = xml_attribut(a, "s");
      stil_ = 0;
      std::from_chars(st.data(), st.data() + st.size(), stil_);
      v_.clear();
      is_.leeren();
      in_v_ = in_is_ = v_gesehen_ = false;
    }
  }

  void ende(std::string_view name) override {
    if (in_zelle_) {
      if (name == "v")
        in_v_ = false;
      else if (name == "is")
        in_is_ = false;
      else if (in_is_)
        is_.ende(name);
      else if (name == "c")
        zelle_fertig();
      return;
    }
    if (name == "sheetData" && in_daten_) {
      in_daten_ = false;
      daten_fertig_ = true;
    }
  }

  void text(std::string_view s) override {
    if (!in_zelle_) return;
    if (in_v_)
      v_ += s;
    else if (in_is_)
      is_.stueck(s);
    else
      return;
    if (v_.size() + is_.text.size() > IMPORT_ZELLE_MAX)
      throw ImportFehler{
          zelle_zu_lang("die Zelle " + zellname(spalte_, zeile_) + " des Tabellenblatts „" + name_ + "“")};
    if (bytes_ + v_.size() + is_.text.size() > IMPORT_TABELLE_MAX) throw ImportFehler{zu_gross()};
  }

  void kein_utf8() override {
    if (in_zelle_) throw ImportFehler{kein_utf8_zelle(zellname(spalte_, zeile_), name_)};
  }

 private:
  // The cell's value as text, as it shows in the spreadsheet program.
  void zelle_fertig() {
    in_zelle_ = false;
    std::string wert;
    if (typ_ == "s") {
      size_t index = 0;
      auto [p, ec] = std::from_chars(v_.data(), v_.data() + v_.size(), index);
      if (m_.texte.schlecht_ab && index >= *m_.texte.schlecht_ab)
        throw ImportFehler{index == *m_.texte.schlecht_ab ? kein_utf8_zelle(zellname(spalte_, zeile_), name_)
                                                          : kein_utf8_text(m_.texte.schlecht_text)};
      if (ec != std::errc() || index >= m_.texte.anzahl()) throw ImportFehler{BESCHAEDIGT};
      wert = m_.texte.text(index);
    } else if (typ_ == "inlineStr") {
      wert = xlsx_text_dekodieren(is_.text);
    } else if (typ_ == "str" || typ_ == "e") {
      wert = xlsx_text_dekodieren(v_);
    } else if (typ_ == "b") {
      wert = v_.empty() ? "" : (v_ == "0" ? "FALSCH" : "WAHR");
    } else if (typ_ == "d") {
      wert = v_.size() >= 10 && ist_datum(std::string_view(v_).substr(0, 10)) ? v_.substr(0, 10) : v_;
    } else {
      wert = v_;
      if (!v_.empty() && stil_ < m_.datum_stil.size() && m_.datum_stil[stil_]) {
        std::string datum = xlsx_tageszahl_datum(v_, m_.system_1904);
        if (!datum.empty()) wert = datum;
      }
    }
    setzen(zeile_, spalte_, std::move(wert));
  }

  // Counts a cell's text and the slots of its row (each an empty text
  // until filled) against the bound of the sheet.
  void setzen(size_t zeile, size_t spalte, std::string wert) {
    if (wert.empty()) return;
    if (spalte >= IMPORT_SPALTEN_MAX) throw ImportFehler{zu_viele_spalten()};
    auto [it, neu] = zeilen.try_emplace(zeile);
    if (neu && zeilen.size() > IMPORT_ZEILEN_MAX + IMPORT_KOPF_SUCHE) throw ImportFehler{zu_viele_zeilen()};
    fuellen(it->second, spalte, std::move(wert), neu);
  }

  void fuellen(std::vector<std::string>& z, size_t spalte, std::string wert, bool neue_zeile = false) {
    bytes_ += wert.size() + (neue_zeile ? ZEILE_KOSTEN : 0);
    if (z.size() <= spalte) {
      bytes_ += (spalte + 1 - z.size()) * sizeof(std::string);
      if (bytes_ > IMPORT_TABELLE_MAX) throw ImportFehler{zu_gross()};
      z.resize(spalte + 1);
    }
    if (bytes_ > IMPORT_TABELLE_MAX) throw ImportFehler{zu_gross()};
    z[spalte] = std::move(wert);
  }

  // A merged area: the first cell's text over the area, within the rows
  // that hold anything and the columns read. Each slot of those belongs to
  // at most one area (a spreadsheet program never writes overlapping
  // ones), so all areas together cost at most one visit per slot.
  void verbinden(std::string_view ref) {
    auto dp = ref.find(':');
    size_t s1, z1, s2, z2;
    if (dp == std::string_view::npos || !zelle_lesen(ref.substr(0, dp), s1, z1) ||
        !zelle_lesen(ref.substr(dp + 1), s2, z2) || s2 < s1 || z2 < z1)
      return;
    if (s1 >= IMPORT_SPALTEN_MAX) return;
    s2 = std::min(s2, IMPORT_SPALTEN_MAX - 1);
    auto erste = zeilen.find(z1);
    if (erste == zeilen.end() || erste->second.size() <= s1 || erste->second[s1].empty()) return;
    if (raster_.empty()) raster_anlegen();
    const size_t von =
        static_cast<size_t>(std::lower_bound(nummern_.begin(), nummern_.end(), z1) - nummern_.begin());
    const std::string wert = erste->second[s1];
    for (size_t i = von; i < nummern_.size() && nummern_[i] <= z2; ++i) {
      auto& z = *reihen_[i];
      for (size_t s = s1; s <= s2; ++s) {
        if (raster_[i * IMPORT_SPALTEN_MAX + s])
          throw ImportFehler{"Die Arbeitsmappe ist beschädigt: der verbundene Bereich " + std::string(ref) +
                             " im Tabellenblatt „" + name_ + "“ überschneidet sich mit einem anderen."};
        raster_[i * IMPORT_SPALTEN_MAX + s] = true;
        if (s < z.size() && !z[s].empty()) continue;
        fuellen(z, s, wert);
      }
    }
  }

  void raster_anlegen() {
    for (auto& [nummer, z] : zeilen) {
      nummern_.push_back(nummer);
      reihen_.push_back(&z);
    }
    raster_.assign(nummern_.size() * IMPORT_SPALTEN_MAX, false);
  }

  // What a row costs beyond its cells (the node of the map).
  static constexpr size_t ZEILE_KOSTEN = 64;

  const MappenDaten& m_;
  const std::string& name_;
  Wurzel wurzel_{"worksheet"};
  size_t bytes_ = 0;
  bool in_daten_ = false, daten_fertig_ = false;
  size_t zeile_ = 0, spalte_ = 0;
  bool erste_ = true;
  bool in_zelle_ = false, in_v_ = false, v_gesehen_ = false, in_is_ = false;
  std::string ref_, typ_, v_;
  size_t stil_ = 0;
  ItemText is_;
  // The rows in order, and which of their slots a merged area has taken.
  std::vector<size_t> nummern_;
  std::vector<std::vector<std::string>*> reihen_;
  std::vector<bool> raster_;
};

}  // namespace

struct XlsxMappe::Impl {
  explicit Impl(std::string_view bytes) : zip(bytes) {}
  ZipLeser zip;
  std::vector<std::string> namen;
  std::vector<std::string> pfade;
  std::vector<bool> sichtbar;
  MappenDaten daten;
};

XlsxMappe::XlsxMappe(std::string_view bytes) : impl_(std::make_unique<Impl>(bytes)) {
  auto& zip = impl_->zip;
  std::string mappe_pfad;
  for (const auto& [id, b] : beziehungen(zip, ""))
    if (typ_ist(b.typ, "/officeDocument")) mappe_pfad = b.ziel;
  if (mappe_pfad.empty()) mappe_pfad = "xl/workbook.xml";
  // A ZIP file without a workbook (an OpenDocument or Word file) is no
  // workbook at all rather than a damaged one.
  MappenLeser mappe;
  if (!teil_lesen(zip, mappe_pfad, mappe) || !mappe.wurzel.passt) throw ImportFehler{KEINE_MAPPE};
  impl_->daten.system_1904 = mappe.system_1904;

  auto bez = beziehungen(zip, mappe_pfad);
  for (auto& b : mappe.blaetter) {
    auto it = bez.find(b.id);
    if (it == bez.end() || !typ_ist(it->second.typ, "/worksheet")) continue;
    impl_->namen.push_back(std::move(b.name));
    impl_->pfade.push_back(it->second.ziel);
    impl_->sichtbar.push_back(b.sichtbar);
  }
  if (impl_->namen.empty()) throw ImportFehler{"Die Arbeitsmappe enthält kein Tabellenblatt."};

  for (const auto& [id, b] : bez) {
    if (typ_ist(b.typ, "/sharedStrings")) {
      TexteLeser l(impl_->daten.texte);
      try {
        if (!teil_lesen(zip, b.ziel, l)) throw ImportFehler{BESCHAEDIGT};
      } catch (const TexteEnden&) {
        // The items up to the one that is not UTF-8 stay; a cell that
        // shows it (or one after it) ends the reading with its name.
      }
    } else if (typ_ist(b.typ, "/styles")) {
      StilLeser l;
      if (teil_lesen(zip, b.ziel, l)) impl_->daten.datum_stil = std::move(l.datum_stil);
    }
  }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
XlsxMappe::~XlsxMappe() = default;

const std::vector<std::string>& XlsxMappe::blaetter() const { return impl_->namen; }

bool XlsxMappe::sichtbar(size_t i) const { return impl_->sichtbar.at(i); }

Tabelle XlsxMappe::blatt(size_t i) {
  BlattLeser l(impl_->daten, impl_->namen.at(i));
  if (!teil_lesen(impl_->zip, impl_->pfade.at(i), l)) throw ImportFehler{BESCHAEDIGT};
  Tabelle t;
  t.name = impl_->namen[i];
  for (auto& [nummer, zellen] : l.zeilen) {
    TabellenZeile z{nummer, std::move(zellen)};
    if (!zeile_leer(z)) t.zeilen.push_back(std::move(z));
  }
  return t;
}

}  // namespace taverdo
