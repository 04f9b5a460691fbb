// A sheet as read from a file: its rows with their numbers in the file and
// the cell texts by column. Empty rows are left out.
#pragma once
#include <string>
#include <vector>

namespace taverdo {

struct TabellenZeile {
  size_t nummer = 0;               // row number in the file, from 1
  std::vector<std::string> zellen;  // by column, from 0; missing cells are empty
};

struct Tabelle {
  std::string name;  // sheet name; empty for a CSV file
  std::vector<TabellenZeile> zeilen;
};

// True when no cell of the row holds anything but white space.
bool zeile_leer(const TabellenZeile& z);

}  // namespace taverdo
