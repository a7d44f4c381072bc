// wss: with a certificate and key configured the port speaks TLS only, so events sent
// "encrypted" travel encrypted.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <filesystem>

#include "tests/server/ServerFixture.h"

namespace servertest {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in a private folder.
struct SelfSigned {
  fs::path folder, certificate, key;

  // The order matters: the signature covers the version, dates, key, names and extension, so
  // X509_sign comes after all of them.
  SelfSigned() {
    std::string pattern = (fs::temp_directory_path() / "ludo-tls-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, and the real folder name
    // is read back from it.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    certificate = folder / "cert.pem";
    key = folder / "key.pem";
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    // X.509 versions count from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    // Valid from a minute ago for an hour ahead, which tolerates a slightly uneven clock.
    X509_gmtime_adj(X509_getm_notBefore(x509), -60);
    X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
    X509_set_pubkey(x509, pkey);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, so the certificate can serve as its own trust root in
    // the client.
    X509_set_issuer_name(x509, name);
    // Address checks look at the alternative name and not at CN, so without this entry the
    // client's verification would fail.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, const_cast<char*>("IP:127.0.0.1"));
    X509_add_ext(x509, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(x509, pkey, EVP_sha256());
    BIO* c = BIO_new_file(certificate.c_str(), "w");
    PEM_write_bio_X509(c, x509);
    BIO_free(c);
    BIO* k = BIO_new_file(key.c_str(), "w");
    PEM_write_bio_PrivateKey(k, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(k);
    X509_free(x509);
    EVP_PKEY_free(pkey);
  }
  ~SelfSigned() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the folder cannot be
    // removed.
    fs::remove_all(folder, ignored);
  }
};

class TlsTest : public ServerFixture {
 protected:
  // Built with the fixture object, before SetUp runs, so both files exist when the server is given
  // their paths.
  SelfSigned cert_;
  void SetUp() override {
    StartServer([&](server::ServerConfig& c) {
      c.tlsCertificate = cert_.certificate.string();
      c.tlsPrivateKey = cert_.key.string();
    });
  }
};

// Reads exactly one message, whatever it is; callers must ask in the order the server sends.
Json ReadJson(beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>& ws) {
  beast::flat_buffer buffer;
  ws.read(buffer);
  return Json::parse(beast::buffers_to_string(buffer.data()));
}

TEST_F(TlsTest, AWssClientThatTrustsTheCertificateConnectsAndExchangesEncryptedEvents) {
  EXPECT_EQ(server_->Url().rfind("wss://127.0.0.1:", 0), 0u);
  asio::io_context context;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(cert_.certificate.string());
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(context, tls);
  beast::get_lowest_layer(ws).connect({asio::ip::make_address("127.0.0.1"), Port()});
  // Set before the TLS handshake, which is when the certificate is verified. The websocket
  // handshake then runs inside the encrypted stream.
  ws.next_layer().set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  ws.handshake("127.0.0.1", "/ws");

  ws.write(asio::buffer(Json{{"op", "connect"}, {"protocol", 2}, {"appId", "ludo-quorvel"}, {"appVersion", "v2.1"}}.dump()));
  EXPECT_TRUE(ReadJson(ws)["ok"].get<bool>());
  EXPECT_EQ(ReadJson(ws)["state"], "master");
  ws.write(asio::buffer(Json{{"op", "joinOrCreateRoom"}, {"room", "sealed"}}.dump()));
  EXPECT_TRUE(ReadJson(ws)["ok"].get<bool>());
  EXPECT_EQ(ReadJson(ws)["state"], "game");
  ws.write(asio::buffer(Json{{"op", "raiseEvent"}, {"code", 5}, {"content", "{\"UserId\":\"secure\"}"}, {"encrypt", true}}.dump()));
  // The sender is alone in the room and still receives its own event, so one client is enough
  // here.
  Json event = ReadJson(ws);
  EXPECT_EQ(event["op"], "event");
  EXPECT_EQ(event["code"], 5);
  ws.close(beast::websocket::close_code::normal);
}

// The constructor does its websocket handshake in plain text and synchronously, so the failure
// surfaces as an exception.
TEST_F(TlsTest, APlainClientCannotTalkToTheTlsPort) {
  EXPECT_THROW(WsTestClient client(Port()), std::exception);
}

}  // namespace
}  // namespace servertest
