// How the engine's TLS clients (WebSocket, HTTP) trust a server: TLS 1.2 or newer, certificates
// checked against the system's store or a given CA file, SNI, and a certificate that names the
// host asked for. Internal to engine/net: it needs Boost.Asio's SSL headers.
#pragma once

#include <boost/asio/ssl.hpp>
#include <string>

namespace eng::net::tls {

// Sets up a client context. False, with `ec` set, when the trusted certificates could not be
// loaded: such a context would trust nothing.
bool ConfigureClient(boost::asio::ssl::context& context, const std::string& caFile, boost::system::error_code& ec);

// Names the host for SNI and makes the handshake check that the certificate names it. False
// when the name could not be set.
template <class SslStream>
bool ExpectHost(SslStream& stream, const std::string& host) {
  // SSL_set_tlsext_host_name spelled out: the macro hides a C-style cast.
  if (!SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                const_cast<char*>(host.c_str())))
    return false;
  stream.set_verify_callback(boost::asio::ssl::host_name_verification(host));
  return true;
}

}  // namespace eng::net::tls
