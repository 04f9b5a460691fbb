// Redirects of the update fetch over TLS: a local HTTPS server with a
// certificate made for the test (trusted only by this test process) answers
// the update check; every hop must pass the address test, HTTPS is never
// left for plain HTTP, at most five redirects are followed, and an error status without a body is
// reported as that status.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "hilfe/testserver.h"
#include "server/pfade.h"
#include "test_update_hilfe.h"
#include "update/abruf.h"

using namespace taverdo;
using namespace taverdo::test;
using namespace taverdo::test::update;

namespace {

// PEM text of what the writer puts into a memory BIO.
template <class F>
std::string pem(F schreiben) {
  BIO* b = BIO_new(BIO_s_mem());
  std::string r;
  if (b && schreiben(b) == 1) {
    char* daten = nullptr;
    long n = BIO_get_mem_data(b, &daten);
    r.assign(daten, static_cast<size_t>(n));
  }
  BIO_free(b);
  if (r.empty()) throw std::runtime_error("PEM nicht geschrieben");
  return r;
}

// A self-signed certificate for 127.0.0.1 (as its name and its IP
// address), made with the OpenSSL library for this test only.
struct Zertifikat {
  TempOrdner tmp;
  std::string schluessel = tmp / "schluessel.pem", zertifikat = tmp / "zertifikat.pem";
  Zertifikat() {
    EVP_PKEY* k = EVP_RSA_gen(2048);
    X509* x = X509_new();
    if (!k || !x) throw std::runtime_error("kein Schlüssel");
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 2L * 24 * 3600);
    X509_set_pubkey(x, k);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    if (!san) throw std::runtime_error("kein subjectAltName");
    X509_add_ext(x, san, -1);
    X509_EXTENSION_free(san);
    if (X509_sign(x, k, EVP_sha256()) <= 0) throw std::runtime_error("nicht signiert");
    datei_schreiben(schluessel, pem([k](BIO* b) {
                      return PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
                    }));
    datei_schreiben(zertifikat, pem([x](BIO* b) { return PEM_write_bio_X509(b, x); }));
    X509_free(x);
    EVP_PKEY_free(k);
  }
};

// The maker's web site over HTTPS: redirects and answers by path.
class TlsSeite {
 public:
  explicit TlsSeite(const Zertifikat& z) : svr_(z.zertifikat.c_str(), z.schluessel.c_str()) {
    svr_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard l(m_);
      auto it = antworten_.find(req.path);
      if (it == antworten_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.status;
      if (!it->second.weiter.empty()) res.set_header("Location", it->second.weiter);
      res.set_content(it->second.body, it->second.typ);
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TlsSeite() {
    svr_.stop();
    thread_.join();
  }
  void setzen(const std::string& pfad, Antwort a) {
    std::lock_guard l(m_);
    antworten_[pfad] = std::move(a);
  }
  std::string url(const std::string& pfad) const { return "https://127.0.0.1:" + std::to_string(port_) + pfad; }
  int port() const { return port_; }

 private:
  httplib::SSLServer svr_;
  std::thread thread_;
  int port_ = 0;
  std::mutex m_;
  std::map<std::string, Antwort> antworten_;
};

Antwort weiter(const std::string& ziel) {
  Antwort a;
  a.status = 302;
  a.weiter = ziel;
  return a;
}

std::string fehler(const std::string& text) { return "<div class=\"err\">" + text + "</div>"; }

// Trusts the test's certificate for the time of one test.
struct Vertrauen {
  explicit Vertrauen(const Zertifikat& z) { zusaetzlich_vertrauen(datei_lesen(z.zertifikat)); }
  ~Vertrauen() { zusaetzlich_vertrauen(""); }
};

}  // namespace

TEST(UpdateWeiterleitung, JederSchrittUnterDerAdresspruefung) {
  Zertifikat z;
  TlsSeite tls(z);
  Webseite http;
  TestServer server;
  auto b = server.angemeldet();
  const std::string summe(64, 'b');
  tls.setzen("/info.json", {info_json("1.4.0", tls.url("/Taverdo.zip"), summe), "application/json"});
  auto pruefen = [&](const std::string& url) {
    datei_schreiben(CONFIG_PATH(), update_ini(url));
    return b.post("/einrichtung/update", {});
  };

  // The certificate is checked: without trusting it, nothing is read.
  auto r = pruefen(tls.url("/info.json"));
  EXPECT_TRUE(im_body(r, fehler("Update-Prüfung fehlgeschlagen: Zertifikat des Servers ungültig")))
      << (r ? r->body : "");

  Vertrauen vertrauen(z);
  http.setzen("/info.json", {info_json("1.4.0", http.url("/Taverdo.zip"), summe), "application/json"});
  tls.setzen("/umweg", weiter("/info.json"));
  tls.setzen("/umweg-absolut", weiter(tls.url("/umweg")));
  tls.setzen("/nach-http", weiter(http.url("/info.json")));
  tls.setzen("/fremder-host", weiter("https://localhost:" + std::to_string(tls.port()) + "/info.json"));
  tls.setzen("/kreis", weiter("/kreis"));
  tls.setzen("/leer", {"", "text/html", 404});
  tls.setzen("/umweg-leer", weiter("leer"));
  // Chains of redirects: five are followed, a sixth is one too many; a
  // foreign host at the second hop is refused like one at the first.
  for (int i = 1; i <= 6; ++i)
    tls.setzen("/kette" + std::to_string(i), weiter(i == 1 ? "/info.json" : "/kette" + std::to_string(i - 1)));
  tls.setzen("/spaet-fremd", weiter("/fremder-host"));
  const std::string ok = "<div class=\"card ok\">Neue Version verfügbar.</div>";
  struct Fall {
    const char* pfad;
    std::string text;
  };
  const std::vector<Fall> faelle = {
      {"/info.json", ""},
      {"/umweg", ""},
      {"/umweg-absolut", ""},
      {"/nach-http", "Weiterleitung von HTTPS auf eine unverschlüsselte Adresse abgelehnt („" +
                         http.url("/info.json") + "“)"},
      {"/fremder-host", "Weiterleitung auf eine unzulässige Adresse abgelehnt („https://localhost:" +
                            std::to_string(tls.port()) + "/info.json“)"},
      {"/kreis", "Zu viele Weiterleitungen"},
      {"/leer", "HTTP-Status 404"},
      {"/umweg-leer", "HTTP-Status 404"},
      {"/kette5", ""},
      {"/kette6", "Zu viele Weiterleitungen"},
      {"/spaet-fremd", "Weiterleitung auf eine unzulässige Adresse abgelehnt („https://localhost:" +
                           std::to_string(tls.port()) + "/info.json“)"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad);
    r = pruefen(tls.url(f.pfad));
    ASSERT_TRUE(r);
    if (f.text.empty())
      EXPECT_TRUE(im_body(r, ok)) << r->body;
    else
      EXPECT_TRUE(im_body(r, fehler("Update-Prüfung fehlgeschlagen: " + f.text))) << r->body;
  }
  // The plain HTTP page of the test server is not reached.
  EXPECT_EQ(http.anfragen(), 0);
}

// A download address is tested against the update-information address on
// every hop as well: a redirect to another host is not followed.
TEST(UpdateWeiterleitung, DownloadNurVonErlaubtenHosts) {
  Zertifikat z;
  TlsSeite tls(z);
  Vertrauen vertrauen(z);
  tls.setzen("/Taverdo.zip", {"PK-Inhalt"});
  tls.setzen("/dl", weiter("/Taverdo.zip"));
  tls.setzen("/dl-fremd", weiter("https://download.example/Taverdo.zip"));
  const std::string quelle = tls.url("/info.json");
  EXPECT_EQ(holen(tls.url("/dl"), 1000, quelle), "PK-Inhalt");
  try {
    holen(tls.url("/dl-fremd"), 1000, quelle);
    ADD_FAILURE() << "kein Fehler";
  } catch (const AbrufFehler& e) {
    EXPECT_EQ(std::string(e.what()),
              "Weiterleitung auf eine unzulässige Adresse abgelehnt („https://download.example/Taverdo.zip“)");
  }
}
