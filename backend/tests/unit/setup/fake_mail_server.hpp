// A mail server for the mail tests that takes one message: it offers PLAIN login (and STARTTLS when
// asked to), answers the login with `login_reply`, and keeps the message as a receiving server would
// (each line with its CRLF turned into "\n", the transparency dot of RFC 5321 removed).
#pragma once

#include <sodium.h>

#include <string>
#include <vector>

#include "loopback_peer.hpp"

namespace brisel::setup::testing_support {

struct FakeMailServer {
  bool offer_starttls = false;
  std::string login_reply = "235 2.7.0 Authentication successful";
  std::vector<std::string> commands;
  std::string credentials;  // the decoded PLAIN response
  std::string message;
  int connections = 0;

  void serve(PeerSocket& client) {
    ++connections;
    client.write("220 fake.example ESMTP\r\n");
    while (auto line = client.read_line()) {
      commands.push_back(*line);
      const std::string verb = line->substr(0, line->find(' '));
      if (verb == "EHLO") {
        client.write(std::string("250-fake.example\r\n") + (offer_starttls ? "250-STARTTLS\r\n" : "") + "250 AUTH PLAIN\r\n");
      } else if (verb == "AUTH") {
        std::string encoded = line->size() > 11 ? line->substr(11) : "";
        if (encoded.empty()) {
          client.write("334 \r\n");
          encoded = client.read_line().value_or("");
        }
        credentials = decode(encoded);
        client.write(login_reply + "\r\n");
      } else if (verb == "MAIL" || verb == "RCPT") {
        client.write("250 2.1.0 Ok\r\n");
      } else if (verb == "DATA") {
        client.write("354 End data with <CR><LF>.<CR><LF>\r\n");
        while (auto data = client.read_line()) {
          if (*data == ".") break;
          message += (data->starts_with('.') ? data->substr(1) : *data) + "\n";
        }
        client.write("250 2.0.0 Queued\r\n");
      } else if (verb == "QUIT") {
        client.write("221 2.0.0 Bye\r\n");
        return;
      } else {
        client.write("502 5.5.2 Not implemented\r\n");
      }
    }
  }

  static std::string decode(const std::string& base64) {
    std::string out(base64.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), base64.c_str(), base64.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
      return "(not base64)";
    out.resize(length);
    return out;
  }
};

}  // namespace brisel::setup::testing_support
