// Fetching for the update with cpp-httplib: TLS with certificate check,
// redirects followed one by one under the address test, time-out and a
// byte limit enforced while the body arrives.
#include "update/abruf.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "server/konstanten.h"
#include "update/adresse.h"

namespace taverdo {

namespace {

constexpr const char* ZU_GROSS = "Datei zu groß";

// The client's error in German words; httplib's own name of it goes to the
// console line only.
std::string fehlertext(httplib::Error e) {
  std::cerr << "Update-Abruf: " << httplib::to_string(e) << std::endl;
  switch (e) {
    case httplib::Error::Connection:
      return "Verbindung fehlgeschlagen";
    case httplib::Error::ConnectionTimeout:
      return "Zeitüberschreitung beim Verbindungsaufbau";
    case httplib::Error::Read:
      return "Lesefehler oder Zeitüberschreitung";
    case httplib::Error::Write:
      return "Schreibfehler";
    case httplib::Error::ExceedRedirectCount:
      return "Zu viele Weiterleitungen";
    case httplib::Error::SSLConnection:
      return "TLS-Verbindung fehlgeschlagen";
    case httplib::Error::SSLLoadingCerts:
      return "Zertifikate konnten nicht geladen werden";
    case httplib::Error::SSLServerVerification:
      return "Zertifikat des Servers ungültig";
    default:
      return "Netzwerkfehler";
  }
}

// A Content-Length header beyond the limit, before any byte is read.
bool laenge_zu_gross(const httplib::Response& r, std::size_t limit) {
  if (!r.has_header("Content-Length")) return false;
  const std::string v = r.get_header_value("Content-Length");
  if (v.empty() || v.size() > 19) return !v.empty();
  unsigned long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n > limit;
}

std::mutex g_vertraut_mutex;
std::string g_vertraut;  // PEM text, or empty

// The system's certificates plus the ones trusted in addition; nullptr
// when there are none in addition (the client then loads the system's).
X509_STORE* zertifikate() {
  std::string pem;
  {
    std::lock_guard l(g_vertraut_mutex);
    pem = g_vertraut;
  }
  if (pem.empty()) return nullptr;
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  X509_STORE_set_default_paths(store);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (bio) {
    X509* z = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (!z) break;
    X509_STORE_add_cert(store, z);
    X509_free(z);
  }
  if (bio) BIO_free(bio);
  return store;
}

// The address a Location header leads to from the current address.
std::string weiter_zu(const Adresse& von, const std::string& ort) {
  if (ort.find("://") != std::string::npos) return ort;
  std::string host = von.host.find(':') != std::string::npos ? "[" + von.host + "]" : von.host;
  std::string basis = von.schema + "://" + host + ":" + std::to_string(von.port);
  if (ort.rfind("//", 0) == 0) return von.schema + ":" + ort;
  if (!ort.empty() && ort.front() == '/') return basis + ort;
  std::string pfad = von.ziel.substr(0, von.ziel.find('?'));
  return basis + pfad.substr(0, pfad.rfind('/') + 1) + ort;
}

// One GET without following redirects. A redirect leaves its target in
// weiter and no body.
std::string einmal_holen(const Adresse& a, std::size_t limit, std::chrono::milliseconds zeitlimit,
                         std::string& weiter) {
  std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
  httplib::Client cli(a.schema + "://" + host + ":" + std::to_string(a.port));
  cli.set_follow_location(false);
  cli.set_connection_timeout(zeitlimit);
  cli.set_read_timeout(zeitlimit);
  cli.set_write_timeout(zeitlimit);
  if (a.schema == "https") {
    cli.enable_server_certificate_verification(true);
    if (X509_STORE* store = zertifikate()) cli.set_ca_cert_store(store);
  }

  std::string body;
  int status = 0;
  bool zu_gross = false;
  httplib::Headers kopf{{"User-Agent", std::string("Taverdo/") + APP_VERSION}};
  auto res = cli.Get(
      a.ziel, kopf,
      [&](const httplib::Response& r) {
        status = r.status;
        if (status >= 300 && status <= 399 && r.has_header("Location")) {
          weiter = r.get_header_value("Location");
          return false;
        }
        if (status < 200 || status > 299) return false;
        if (laenge_zu_gross(r, limit)) {
          zu_gross = true;
          return false;
        }
        return true;
      },
      [&](const char* daten, size_t n) {
        if (n > limit - body.size()) {
          zu_gross = true;
          return false;
        }
        body.append(daten, n);
        return true;
      });
  if (!weiter.empty()) return {};
  if (zu_gross) throw AbrufFehler(ZU_GROSS);
  // Also an error answer without any body: its status is the message.
  if (status != 0 && (status < 200 || status > 299))
    throw AbrufFehler("HTTP-Status " + std::to_string(status));
  if (!res) throw AbrufFehler(fehlertext(res.error()));
  return body;
}

}  // namespace

void zusaetzlich_vertrauen(const std::string& pem) {
  std::lock_guard l(g_vertraut_mutex);
  g_vertraut = pem;
}

std::string holen(const std::string& url, std::size_t limit, const std::string& quelle,
                  std::chrono::milliseconds zeitlimit) {
  std::string aktuell = url;
  for (int schritt = 0;; ++schritt) {
    auto a = adresse_zerlegen(aktuell);
    if (!a || (a->schema != "http" && a->schema != "https"))
      throw AbrufFehler("Ungültige Adresse „" + aktuell + "“");
    std::string weiter;
    std::string body = einmal_holen(*a, limit, zeitlimit, weiter);
    if (weiter.empty()) return body;
    if (schritt >= WEITERLEITUNGEN_MAX) throw AbrufFehler("Zu viele Weiterleitungen");
    std::string neu = weiter_zu(*a, weiter);
    auto n = adresse_zerlegen(neu);
    if (a->schema == "https" && (!n || n->schema != "https"))
      throw AbrufFehler("Weiterleitung von HTTPS auf eine unverschlüsselte Adresse abgelehnt („" + neu + "“)");
    if (!update_adresse_ok(neu, quelle))
      throw AbrufFehler("Weiterleitung auf eine unzulässige Adresse abgelehnt („" + neu + "“)");
    aktuell = neu;
  }
}

}  // namespace taverdo
