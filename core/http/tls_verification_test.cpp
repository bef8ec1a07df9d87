// The exchange must refuse a server whose certificate the system does not
// trust: a self-signed loopback server stands in for a forged Pronote host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/http/exchange.hpp"

namespace ardelle::http {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};

TEST(TlsVerification, SelfSignedServerIsRefused) {
  const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  ASSERT_TRUE(key);
  const std::unique_ptr<X509, CertFree> cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The certificate is valid from now for 3600 seconds, so its dates give no ground for refusing
  // it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name and the key signs its own certificate, which makes it
  // self-signed. Signing comes last because the signature covers the fields set above.
  X509_set_issuer_name(cert.get(), name);
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

  httplib::SSLServer server(cert.get(), key.get());
  ASSERT_TRUE(server.is_valid());
  bool reached = false;
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    reached = true;
    res.set_content("trusted?", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread loop([&] { server.listen_after_bind(); });
  // The running flag is set from the other thread; the wait gives up after 10000 sleeps of 1 ms,
  // at least ten seconds.
  for (int i = 0; i < 10000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Stays empty if the exchange succeeds, so the StartsWith check below fails in that case too.
  std::string error;
  try {
    exchange({"https://127.0.0.1:" + std::to_string(port) + "/",
              std::nullopt,
              {},
              std::nullopt,
              std::nullopt});
  } catch (const ExchangeError& e) {
    error = e.what();
  }
  // Stopping ends listen_after_bind; without it join would wait forever. After join the server
  // thread can no longer write reached, so reading it below is not a race.
  server.stop();
  loop.join();
  EXPECT_THAT(error, ::testing::StartsWith("error sending request"));
  EXPECT_THAT(error, ::testing::HasSubstr("certificate"));
  EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace ardelle::http
