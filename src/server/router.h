// The route table: method + path pattern -> endpoint name + handler. The
// frame looks the endpoint up before any page code runs, so that the request
// guard can decide on open endpoints first.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/schutzfragen.h"

namespace taverdo {

class Anfrage;
using Handler = std::function<void(Anfrage&)>;

class Router {
 public:
  // Pattern segments: literal text, "{name}" (one segment), "{name:int}"
  // (decimal digits only) or "{name:path}" (the rest of the path).
  void route(const std::string& methode, const std::string& muster, const std::string& endpunkt,
             Handler handler);
  void get(const std::string& muster, const std::string& endpunkt, Handler h) {
    route("GET", muster, endpunkt, std::move(h));
  }
  void post(const std::string& muster, const std::string& endpunkt, Handler h) {
    route("POST", muster, endpunkt, std::move(h));
  }

  struct Treffer {
    const Handler* handler = nullptr;    // nullptr: no route for this method
    std::string endpunkt;                // empty: no route for this method
    bool andere_methode = false;         // the path exists for another method (405)
    std::map<std::string, std::string> params;
  };
  Treffer finden(const std::string& methode, const std::string& pfad) const;

  // Every endpoint name, for tests.
  std::vector<std::string> endpunkte() const;

  // The guard's questions to the subsystems, answered by the composition
  // that builds the table.
  Schutzfragen fragen;

 private:
  struct Segment {
    enum Art { fest, wort, zahl, rest } art;
    std::string text;  // literal text or parameter name
  };
  struct Eintrag {
    std::string methode;
    std::vector<Segment> segmente;
    std::string endpunkt;
    Handler handler;
  };
  static bool passt(const Eintrag& e, const std::vector<std::string>& teile,
                    std::map<std::string, std::string>& params);
  std::vector<Eintrag> eintraege_;
};

}  // namespace taverdo
