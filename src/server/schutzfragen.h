// What the frame asks of the subsystems above it, for the guard and the page
// header: the session cookie, whether the first-run setup is due, who is
// signed in, the update notice. The frame knows no subsystem: the
// composition answers these with the route table it hands the frame
// (Router::fragen). A question without an answer means: no session, no
// setup due, nobody signed in, no notice.
#pragma once
#include <optional>
#include <string>

#include "server/vorlagen.h"

namespace taverdo {

class Anfrage;

// The signed-in user as the frame shows them.
struct Angemeldet {
  std::string name;
  bool admin = false;
};

struct Schutzfragen {
  // Reads the session cookie into the request, and writes it back.
  void (*sitzung_laden)(Anfrage&) = nullptr;
  void (*sitzung_schreiben)(Anfrage&) = nullptr;
  // The first-run setup is due: every page but the open ones leads there.
  bool (*ersteinrichtung_noetig)() = nullptr;
  // The signed-in user of the current request, or nothing.
  std::optional<Angemeldet> (*angemeldet)() = nullptr;
  // The header's update notice for an administrator (or not): false or the
  // notice's values.
  Daten (*update_hinweis)(bool admin) = nullptr;
};

}  // namespace taverdo
