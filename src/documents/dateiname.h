// File names of the downloads.
#pragma once
#include <string>
#include <string_view>

namespace taverdo {

// slug: a file-name-safe form of a text: German umlauts and ß spelt out,
// every run of other characters than ASCII letters, digits, "_" and "-"
// one "_", no "_" at the ends; "verzeichnis" when nothing is left.
std::string slug(std::string_view text);

// The download name of a company's export: slug of the name, "_verzeichnis"
// and the extension (".csv", ".xlsx").
std::string export_dateiname(std::string_view firmenname, std::string_view endung);

}  // namespace taverdo
