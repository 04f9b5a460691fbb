// The difference between two texts of a history entry, word by word, for
// the history page: the words kept, taken out and put in, in text order.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace taverdo {

enum class TeilArt { gleich, weg, neu };

struct Textteil {
  TeilArt art;
  std::string text;
};

// Longest texts, in words, that are compared word by word: the comparison
// costs the product of both word counts.
inline constexpr std::size_t WORTVERGLEICH_MAX = 250000;

// wortweise: alt turned into neu as a sequence of parts (words with the
// blanks after them); neighbouring parts of one kind are joined. Nothing
// when the product of both word counts exceeds grenze: then the page shows
// the whole old text and the whole new one.
std::optional<std::vector<Textteil>> wortweise(const std::string& alt, const std::string& neu,
                                               std::size_t grenze = WORTVERGLEICH_MAX);

}  // namespace taverdo
