// What the shell's page for an unreachable main page gives as the reason, for each error the
// engine reports, with and without a network.
#include <gtest/gtest.h>

#include <string>

#include "gtk/reconnect.hpp"

namespace {

using casement::gtk::unreachable_reason;

constexpr const char* kNoNetwork = "not connected to a network";

struct ReasonCase {
  GQuark domain;
  int code;
  bool network;
  const char* says;  // nullptr: not an unreachable server, the engine's handling stays
};

TEST(UnreachableReason, EachErrorInPlainWords) {
  const GQuark io = G_IO_ERROR;
  const GQuark resolver = G_RESOLVER_ERROR;
  const ReasonCase cases[] = {
      // A name that does not resolve: the engine reports NOT_FOUND for a name the name
      // servers do not know, and for any name while no network is up; TEMPORARY_FAILURE
      // when the name server did not answer.
      {resolver, G_RESOLVER_ERROR_NOT_FOUND, true, "The name crm.example could not be found"},
      {resolver, G_RESOLVER_ERROR_NOT_FOUND, false,
       "This computer is not connected to a network, so the name crm.example could not be looked up."},
      {resolver, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true,
       "The name crm.example could not be looked up: the network's name server did not answer."},
      {resolver, G_RESOLVER_ERROR_TEMPORARY_FAILURE, false,
       "This computer is not connected to a network, so the name crm.example could not be looked up."},
      {resolver, G_RESOLVER_ERROR_INTERNAL, true, "The name crm.example could not be looked up"},
      {io, G_IO_ERROR_HOST_NOT_FOUND, true, "The name crm.example could not be found"},
      {io, G_IO_ERROR_HOST_NOT_FOUND, false, "not connected to a network, so the name crm.example"},
      // A server that answered, or that a route led to: the same words with or without a
      // network the monitor knows of.
      {io, G_IO_ERROR_CONNECTION_REFUSED, true, "The server at crm.example refused the connection."},
      {io, G_IO_ERROR_CONNECTION_REFUSED, false, "The server at crm.example refused the connection."},
      {io, G_IO_ERROR_TIMED_OUT, true, "The server at crm.example did not answer in time."},
      {io, G_IO_ERROR_TIMED_OUT, false, "The server at crm.example did not answer in time."},
      {io, G_IO_ERROR_CONNECTION_CLOSED, true, "The connection to crm.example was closed before the page arrived."},
      {io, G_IO_ERROR_CONNECTION_CLOSED, false, "The connection to crm.example was closed before the page arrived."},
      {io, G_IO_ERROR_PARTIAL_INPUT, false, "was closed before the page arrived."},
      {io, G_IO_ERROR_PROXY_FAILED, false, "The proxy server did not let the connection to crm.example through."},
      {io, G_IO_ERROR_PROXY_AUTH_FAILED, true, "The proxy server did not let the connection to crm.example through."},
      {io, G_IO_ERROR_PROXY_NOT_ALLOWED, true, "The proxy server did not let"},
      // No route: for want of a network when there is none, else the network's own limits.
      {io, G_IO_ERROR_NETWORK_UNREACHABLE, true, "The network this computer is on has no way to crm.example."},
      {io, G_IO_ERROR_NETWORK_UNREACHABLE, false,
       "This computer is not connected to a network, so there is no way to crm.example."},
      {io, G_IO_ERROR_HOST_UNREACHABLE, true, "The server at crm.example does not respond on the network."},
      {io, G_IO_ERROR_HOST_UNREACHABLE, false, "This computer is not connected to a network"},
      {io, G_IO_ERROR_NOT_CONNECTED, true, "The network this computer is on has no way to crm.example."},
      // Not a server out of reach: the engine's own handling.
      {io, G_IO_ERROR_CANCELLED, true, nullptr},
      {io, G_IO_ERROR_CANCELLED, false, nullptr},
      {io, G_IO_ERROR_FAILED, false, nullptr},
      {io, G_IO_ERROR_PERMISSION_DENIED, false, nullptr},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false, nullptr},
      {G_FILE_ERROR, G_FILE_ERROR_NOENT, false, nullptr},
  };
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "the engine's words");
    const auto why = unreachable_reason(error, "crm.example", c.network);
    const std::string label = std::string(g_quark_to_string(c.domain)) + " " + std::to_string(c.code) +
                              (c.network ? " with a network" : " without a network");
    g_error_free(error);
    if (!c.says) {
      EXPECT_FALSE(why.has_value()) << label << ": " << why.value_or("");
      continue;
    }
    ASSERT_TRUE(why.has_value()) << label;
    EXPECT_NE(why->find(c.says), std::string::npos) << label << ": " << *why;
    // The network is blamed only where the case says so.
    EXPECT_EQ(why->find(kNoNetwork) != std::string::npos,
              std::string(c.says).find(kNoNetwork) != std::string::npos)
        << label << ": " << *why;
    // Every reason is a sentence that names the server's host, none the engine's words.
    EXPECT_NE(why->find("crm.example"), std::string::npos) << label;
    EXPECT_EQ(why->find("the engine's words"), std::string::npos) << label;
    EXPECT_EQ(why->back(), '.') << label;
  }
}

struct ProxiedCase {
  GQuark domain;
  int code;
  bool network;
  const char* says;
};

TEST(UnreachableReason, ThroughAProxyTheProxyIsNamed) {
  // What fails before the proxy answers is the proxy's: its name, its refusal, its route.
  const ProxiedCase cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true,
       "The name of the proxy server proxy.corp could not be found"},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, false,
       "This computer is not connected to a network, so the name of the proxy server proxy.corp could not be "
       "looked up."},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true,
       "The name of the proxy server proxy.corp could not be looked up: the network's name server did not answer."},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false,
       "The proxy server proxy.corp, through which this computer reaches crm.example, refused the connection."},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true,
       "The proxy server proxy.corp, through which this computer reaches crm.example, did not answer in time."},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true,
       "The network this computer is on has no way to the proxy server proxy.corp (this computer's way to "
       "crm.example)."},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, false,
       "This computer is not connected to a network, so there is no way to the proxy server proxy.corp"},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, true,
       "The connection to crm.example through the proxy server proxy.corp was closed before the page arrived."},
      {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, true,
       "The proxy server proxy.corp did not let the connection to crm.example through."},
  };
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "the engine's words");
    const auto why = unreachable_reason(error, "crm.example", c.network, "proxy.corp");
    g_error_free(error);
    ASSERT_TRUE(why.has_value()) << c.says;
    EXPECT_NE(why->find(c.says), std::string::npos) << *why;
  }
}

TEST(UnreachableReason, NoErrorIsNoReason) {
  EXPECT_FALSE(unreachable_reason(nullptr, "crm.example", true).has_value());
  EXPECT_FALSE(unreachable_reason(nullptr, "crm.example", false).has_value());
}

}  // namespace
