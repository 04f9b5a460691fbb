// Recognising the uploaded file and finding the sheet and header to import.
#include "import/datei.h"

#include "import/csv_lesen.h"
#include "import/grenzen.h"
#include "import/tor.h"
#include "import/xlsx_lesen.h"

namespace taverdo {

namespace {

// Decides by the first bytes what kind of file was uploaded and fills an ImportQuelle with the
// table and its header, or throws an ImportFehler with a text for the user. Compound files are
// refused, ZIP files are read as workbooks, and the rest goes to the CSV reader. In both readable
// cases kopf_finden has the last word: without a recognised header there is no import.
const char* const KEIN_KOPF =
    "In den ersten Zeilen wurde keine Kopfzeile mit bekannten Spaltenüberschriften gefunden (zum Beispiel "
    "„Bezeichnung der Verarbeitungstätigkeit“, „Zweck“, „Rechtsgrundlage“). Bitte die Überschriften in eine "
    "Zeile über die Einträge schreiben.";

const char* const KEINE_TABELLE =
    " und keine Tabelle. Importieren lassen sich Excel-Arbeitsmappen (.xlsx) und CSV-Dateien: bitte die "
    "Tabelle in einem dieser Formate speichern und hochladen.";

// Files that are often picked by mistake, by their first bytes.
struct Signatur {
  std::string_view anfang;
  const char* art;
};
const Signatur SIGNATUREN[] = {
    {"%PDF", "Die Datei ist ein PDF-Dokument"},        {"\x89PNG", "Die Datei ist ein Bild (PNG)"},
    {"\xFF\xD8\xFF", "Die Datei ist ein Bild (JPEG)"}, {"GIF8", "Die Datei ist ein Bild (GIF)"},
    {"{\\rtf", "Die Datei ist ein RTF-Dokument"},
};

// A text file holds hardly any control characters; a binary file of
// another kind holds many (compressed data about one byte in ten).
bool sieht_binaer_aus(std::string_view b) {
  const std::string_view probe = b.substr(0, 64 * 1024);
  size_t steuer = 0;
  for (char ch : probe) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ++steuer;
  }
  return steuer * 20 > probe.size();
}

bool ist_cfb(std::string_view b) { return b.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)); }

// An encrypted OOXML workbook is a compound file with a stream named
// "EncryptedPackage" (its directory holds the name in UTF-16).
bool hat_strom(std::string_view b, std::string_view name) {
  std::string utf16;
  for (char c : name) {
    utf16 += c;
    utf16 += '\0';
  }
  return b.find(utf16) != std::string_view::npos;
}

bool ist_verschluesselt(std::string_view b) { return hat_strom(b, "EncryptedPackage"); }

void csv_lesen_beste(std::string_view bytes, ImportQuelle& q) {
  const std::string text = csv_text(bytes);
  std::optional<Tabelle> beste;
  size_t beste_treffer = 0;
  std::optional<ImportFehler> fehler;
  for (char trenner : {';', ',', '\t'}) {
    try {
      Tabelle t = csv_lesen(text, trenner);
      size_t treffer = 0;
      for (size_t i = 0; i < t.zeilen.size() && i < IMPORT_KOPF_SUCHE; ++i)
        treffer = std::max(treffer, kopf_treffer(t.zeilen[i]));
      if (!beste || treffer > beste_treffer) {
        beste = std::move(t);
        beste_treffer = treffer;
      }
    } catch (const ImportFehler& f) {
      if (!fehler) fehler = f;
    }
  }
  if (!beste) throw *fehler;
  auto kopf = kopf_finden(*beste);
  // Without a header under any separator that could be read, the reason a
  // separator failed (more than 200 columns, an unclosed quote) is the real
  // cause, not a missing header.
  if (!kopf && fehler) throw *fehler;
  if (!kopf) throw ImportFehler{KEIN_KOPF};
  q.tabelle = std::move(*beste);
  q.kopf = std::move(*kopf);
}

}  // namespace

std::string import_zu_gross_meldung() {
  return "Die Datei ist größer als " + std::to_string(IMPORT_DATEI_MAX / (1024 * 1024)) +
         " MB. Bitte eine kleinere Datei wählen oder das Verzeichnis in Teilen importieren.";
}

void import_lesen(std::string_view bytes, std::optional<size_t> blatt, ImportQuelle& q) {
  if (bytes.empty()) throw ImportFehler{"Die Datei ist leer."};
  if (bytes.size() > IMPORT_DATEI_MAX) throw ImportFehler{import_zu_gross_meldung()};
  for (const auto& sig : SIGNATUREN)
    if (bytes.starts_with(sig.anfang)) throw ImportFehler{std::string(sig.art) + KEINE_TABELLE};
  if (ist_cfb(bytes)) {
    if (hat_strom(bytes, "WordDocument"))
      throw ImportFehler{std::string("Die Datei ist ein Word-Dokument") + KEINE_TABELLE};
    if (ist_verschluesselt(bytes))
      throw ImportFehler{
          "Die Arbeitsmappe ist mit einem Kennwort geschützt und kann nicht gelesen werden. Bitte in Excel "
          "ohne Kennwort speichern und erneut hochladen."};
    throw ImportFehler{
        "Die Datei ist im alten Excel-Format (.xls). Bitte in Excel als Arbeitsmappe (.xlsx) speichern und "
        "erneut hochladen."};
  }
  // One or two imports read at a time; the rest of the request (plan,
  // page) works on what was kept.
  ImportTor tor;
  if (!tor.offen()) throw ImportFehler{"Die Verbindung zum Browser ist abgebrochen."};
  if (bytes.starts_with("PK")) {
    XlsxMappe mappe(bytes);
    q.csv = false;
    q.blaetter = mappe.blaetter();
    for (size_t i = 0; i < q.blaetter.size(); ++i)
      if (!mappe.sichtbar(i)) q.blaetter[i] += " (ausgeblendet)";
    if (blatt) {
      if (*blatt >= q.blaetter.size()) throw ImportFehler{"Dieses Tabellenblatt gibt es in der Datei nicht."};
      q.blatt = *blatt;
      q.tabelle = mappe.blatt(*blatt);
      auto kopf = kopf_finden(q.tabelle);
      if (!kopf) throw ImportFehler{KEIN_KOPF};
      q.kopf = std::move(*kopf);
      return;
    }
    // Hidden sheets (a template's lists for drop-downs) are never taken
    // unless chosen.
    for (size_t i = 0; i < q.blaetter.size(); ++i) {
      if (!mappe.sichtbar(i)) continue;
      Tabelle t = mappe.blatt(i);
      if (auto kopf = kopf_finden(t)) {
        q.blatt = i;
        q.tabelle = std::move(t);
        q.kopf = std::move(*kopf);
        return;
      }
    }
    throw ImportFehler{KEIN_KOPF};
  }
  if (sieht_binaer_aus(bytes))
    throw ImportFehler{"Die Datei ist weder eine Excel-Arbeitsmappe (.xlsx) noch eine CSV-Datei."};
  q.csv = true;
  csv_lesen_beste(bytes, q);
}

}  // namespace taverdo
