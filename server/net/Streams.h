#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "server/net/AsioStrand.h"

namespace server {

// Concrete executor types all the way down: the type-erased default executor costs time on
// every operation of every message.
using StrandSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, StrandExecutor>;
// With time-outs, for the HTTP request that opens a connection and for TLS.
using TimedStream = boost::beast::basic_stream<boost::asio::ip::tcp, StrandExecutor, boost::beast::unlimited_rate_policy>;
using TlsStream = boost::beast::ssl_stream<TimedStream>;

}  // namespace server
