// Compression of the answers: gzip at level 1 above a size threshold, as a
// fixed-length body the server library passes through unchanged.
#include "server/kompression.h"

#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "common/text.h"
#include "server/speicher.h"

namespace taverdo {

namespace {

// The server library compresses text, JSON, JavaScript, XML and SVG answers
// by itself; these are the ones to decide here.
bool komprimierbar(const std::string& typ) {
  std::string_view t(typ);
  t = t.substr(0, t.find(';'));
  if (t.substr(0, 5) == "text/") return t != "text/event-stream";
  return t == "application/json" || t == "application/javascript" || t == "application/xml" ||
         t == "image/svg+xml" || t == "application/xhtml+xml" || t == "application/protobuf";
}

}  // namespace

bool gzip_erlaubt(std::string_view s) {
  while (!s.empty()) {
    size_t komma = s.find(',');
    std::string eintrag = trim(s.substr(0, komma));
    s = komma == std::string_view::npos ? std::string_view() : s.substr(komma + 1);
    std::string name = lower_ascii(trim(std::string_view(eintrag).substr(0, eintrag.find(';'))));
    if (name != "gzip" && name != "*") continue;
    size_t q = eintrag.find(";");
    if (q == std::string::npos) return true;
    std::string param = lower_ascii(trim(std::string_view(eintrag).substr(q + 1)));
    if (param.rfind("q=", 0) != 0) return true;
    // q=0, q=0.0, q=0.000 refuse; any other weight accepts.
    std::string_view w = std::string_view(param).substr(2);
    bool null = !w.empty();
    for (char c : w) null = null && (c == '0' || c == '.');
    if (!null) return true;
    if (name == "gzip") return false;
  }
  return false;
}

std::string gzip(std::string_view text) {
  z_stream z{};
  // Level 1 (fastest), the gzip wrapper (31), zlib's default memory.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  std::string out;
  // The pages' HTML shrinks to about a tenth or less; the string grows if it
  // does not. Sized for the usual case, so memory per request stays near
  // the page itself.
  out.resize(text.size() / 8 + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  size_t fertig = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (fertig == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + fertig);
    z.avail_out = static_cast<uInt>(out.size() - fertig);
    rc = deflate(&z, Z_FINISH);
    fertig = out.size() - z.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      deflateEnd(&z);
      throw std::bad_alloc();
    }
  }
  deflateEnd(&z);
  out.resize(fertig);
  return out;
}

void antwort_komprimieren(const httplib::Request& req, httplib::Response& res) {
  // Compressed by the page itself, from the parts it wrote (seite_gepackt).
  const std::string gepackt = res.get_header_value(GEPACKT_KOPF);
  res.headers.erase(GEPACKT_KOPF);
  if (res.body.empty() || (res.has_header("Content-Encoding") && gepackt.empty())) return;
  const std::string typ = res.get_header_value("Content-Type");
  if (!komprimierbar(typ)) return;
  const bool erlaubt = gepackt.empty() && gzip_erlaubt(req.get_header_value("Accept-Encoding"));
  const size_t groesse = gepackt.empty() ? res.body.size() : std::strtoull(gepackt.c_str(), nullptr, 10);
  if (groesse >= KOMPRIMIEREN_AB) res.set_header("Vary", "Accept-Encoding");
  // Every text answer leaves through the provider below, so the library
  // never applies an encoding of its own (a Brotli build would spend
  // seconds on a long page at its top quality).

  auto daten = std::make_shared<std::string>();
  if (erlaubt && groesse >= KOMPRIMIEREN_AB) {
    *daten = gzip(res.body);
    res.set_header("Content-Encoding", "gzip");
  } else {
    daten->swap(res.body);
  }
  std::string().swap(res.body);
  // A fixed-length provider: the library writes these bytes as they are.
  std::string* roh = daten.get();
  // The provider sets the type again; one line of it, not two.
  res.headers.erase("Content-Type");
  res.set_content_provider(
      daten->size(), typ,
      [daten](size_t offset, size_t laenge, httplib::DataSink& sink) {
        return sink.write(daten->data() + offset, laenge);
      },
      [roh, groesse](bool) {
        // Called once the answer is written; the provider is not called again.
        std::string().swap(*roh);
        if (groesse >= GROSSE_ANTWORT) speicher_nach_grosser_antwort();
      });
}

}  // namespace taverdo
