/*
 * Narrows a client context to TLS 1.2 or newer and loads its trust store before demanding
 * verification.
 */
#include "engine/net/TlsClient.h"

namespace eng::net::tls {

bool ConfigureClient(boost::asio::ssl::context& context, const std::string& caFile, boost::system::error_code& ec) {
  namespace ssl = boost::asio::ssl;
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  if (caFile.empty())
    context.set_default_verify_paths(ec);
  else
    context.load_verify_file(caFile, ec);
  if (ec) return false;
  // OpenSSL's default verifies nothing, so without this any certificate would pass.
  context.set_verify_mode(ssl::verify_peer);
  return true;
}

}  // namespace eng::net::tls
