// Fuzz target: form and query decoding of a request (body and query string,
// broken escapes, invalid UTF-8), then the editor's form-to-record and
// validation. The first line of the input is the query string, the rest the
// urlencoded body.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/pruefen.h"
#include "register/katalog.h"
#include "register/verarbeitung.h"
#include "server/anfrage.h"

using namespace taverdo;

namespace {

// Runs the same checks on POST and GET: the getters of one Anfrage must agree with each other,
// then the record built from it must pass through validate in a consistent state. A broken
// property aborts in fuzz::muss.
void pruefe_anfrage(const httplib::Request& req) {
  httplib::Response res;
  Anfrage a(req, res);
  for (const char* name : {"weiter", "bezeichnung", "x"}) {
    fuzz::muss(fuzz::gueltiges_utf8(a.query(name)), "query gibt gültiges UTF-8");
    std::string w = a.form(name);
    fuzz::muss(fuzz::gueltiges_utf8(w), "form gibt gültiges UTF-8");
    // A field that was not sent has to read as empty text, while a field sent with an empty value
    // is allowed.
    fuzz::muss(a.hat_form(name) || w.empty(), "ein Wert ohne Feld");
    auto liste = a.form_liste(name);
    for (const auto& e : liste) fuzz::muss(fuzz::gueltiges_utf8(e), "form_liste gibt gültiges UTF-8");
    // For a name sent twice, as in x=1&x=2, form has to give the first value, 1. An empty list is
    // accepted for an absent field.
    fuzz::muss(liste.empty() || liste.front() == w, "form ist der erste Wert der Liste");
  }
  for (const char* rolle : {"Verantwortlicher", "Auftragsverarbeiter"}) {
    // Decoded again for each role, so that the second validation starts from the form and not from
    // a record the first one has handled.
    auto data = form_to_data(a);
    for (const auto& key : FIELD_KEYS) {
      const std::string& v = wert(data, key);
      fuzz::muss(fuzz::gueltiges_utf8(v), "Feldwert ist gültiges UTF-8");
      fuzz::muss(trim(v) == v, "Feldwert ist getrimmt");
    }
    auto meldungen = validate(data, rolle);
    for (const auto& m : meldungen) fuzz::muss(!m.empty(), "leere Meldung");
    for (const auto& f : FIELDS) {
      // Select fields without a fixed list of options have nothing to compare with.
      if (f.kind != FeldArt::select || f.options.empty()) continue;
      const std::string& v = wert(data, f.key);
      fuzz::muss(std::find(f.options.begin(), f.options.end(), v) != f.options.end(),
                 "Auswahlfeld nach validate keine Option");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  std::string text = fuzz::als_text(daten, groesse);
  // Only the first newline splits: "x=1\nweiter=%2F" gives the query x=1 and the body weiter=%2F,
  // and later newlines stay in the body. Without a newline the whole input is the query and the
  // body is empty.
  size_t zeile = text.find('\n');
  std::string query = zeile == std::string::npos ? text : text.substr(0, zeile);
  std::string body = zeile == std::string::npos ? std::string() : text.substr(zeile + 1);

  httplib::Request post;
  post.method = "POST";
  post.target = "/v/1/bearbeiten?" + query;
  post.path = "/v/1/bearbeiten";
  post.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
  post.body = body;
  pruefe_anfrage(post);

  // The same query string again, now without a body or Content-Type, so the form getters also run
  // on a request that carries no form.
  httplib::Request get;
  get.method = "GET";
  get.target = "/mandant/1?" + query;
  get.path = "/mandant/1";
  pruefe_anfrage(get);
  return 0;
}
