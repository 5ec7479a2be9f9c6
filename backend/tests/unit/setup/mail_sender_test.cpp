/*
 * Sends mail through send_mail to a FakeMailServer and checks what a receiving client would make
 * of it. The helper send() runs one delivery and returns the status with the fake, read() splits
 * the stored message into headers and body, and the decoders undo quoted-printable and encoded
 * words. They are written here independently of the sender, so an encoding mistake cannot cancel
 * itself out. The tests cover the sign-in mail, bodies and subjects that are hard to encode, and
 * input that must be refused before a connection is made.
 */
#include "setup/mail_sender.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fake_mail_server.hpp"
#include "loopback_peer.hpp"
#include "setup/sign_in_mail.hpp"

namespace brisel::setup {
namespace {

using testing_support::FakeMailServer;
using testing_support::LoopbackPeer;
using testing_support::PeerSocket;

// What a mail client makes of a received message.
struct Received {
  std::vector<std::string> headers;  // unfolded, "Name: value"
  // Kept undecoded so that line length and 7-bit content can be checked.
  std::vector<std::string> raw_body_lines;
  std::string text;  // the body decoded, lines ending in "\n"

  // Gives the first header of that name, matched with its case; "(missing)" makes a failed
  // comparison readable.
  std::string header(const std::string& name) const {
    for (const auto& line : headers)
      if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    return "(missing)";
  }
};

std::string decode_quoted_printable(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    // A final "=" is a soft break: the lines "ab=" and "cd" decode to "abcd" and one newline.
    const bool soft = line.ends_with('=');
    const std::string content = soft ? line.substr(0, line.size() - 1) : line;
    for (std::size_t i = 0; i < content.size(); ++i) {
      // For "=3D" at i = 0, 0 + 2 < 3 holds, so the two digits are read as 0x3D, which gives "=".
      if (content[i] == '=' && i + 2 < content.size()) {
        text += static_cast<char>(std::stoi(content.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        text += content[i];
      }
    }
    if (!soft) text += '\n';
  }
  return text;
}

// Whole UTF-8 characters only: a mail client decodes each encoded word on its own.
bool whole_characters(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length; 0x80 to 0xBF are continuation bytes and yield 0, so text
    // starting in the middle of a character is rejected. A four-byte character cut after two bytes
    // fails as 0 + 4 > 2.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    i += length;
  }
  return true;
}

// Adjacent RFC 2047 encoded words, joined (the white space between them does not count).
std::string decode_words(const std::string& value) {
  // A subject sent as plain ASCII has no encoded words and is returned unchanged.
  if (!value.starts_with("=?")) return value;
  static const std::regex kWord(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
  std::string text;
  // The iterator steps from match to match, which skips the white space left by unfolding.
  for (std::sregex_iterator it(value.begin(), value.end(), kWord), end; it != end; ++it) {
    EXPECT_LE(it->length(), 75) << "an encoded word is at most 75 characters";
    const std::string word = FakeMailServer::decode((*it)[1]);
    EXPECT_TRUE(whole_characters(word)) << "a character cut between two encoded words";
    text += word;
  }
  return text;
}

Received read(const std::string& message) {
  Received received;
  std::istringstream lines(message);
  std::string line;
  while (std::getline(lines, line) && !line.empty()) {
    // A line that starts with a space or tab continues the header before it.
    if ((line[0] == ' ' || line[0] == '\t') && !received.headers.empty()) {
      received.headers.back() += line;
    } else {
      received.headers.push_back(line);
    }
  }
  while (std::getline(lines, line)) received.raw_body_lines.push_back(line);
  received.text = decode_quoted_printable(received.raw_body_lines);
  return received;
}

// The domain of the sender address, mail.example.org, is the one the Message-ID is expected to
// carry.
SmtpSettings settings_for(unsigned short port) {
  return SmtpSettings{"127.0.0.1", port, "mailer", "pa55-W0rd-never-shown", "brisel@mail.example.org", false};
}

// Sends through a fake server; the message as it arrived, or the failure.
struct Sent {
  Status status;
  FakeMailServer fake;
};
Sent send(const MailMessage& message) {
  Sent sent;
  {
    // The serving thread writes into sent.fake, so sent outlives the peer, and the block joins the
    // thread before sent is returned.
    LoopbackPeer peer([&](PeerSocket& client) { sent.fake.serve(client); });
    sent.status = send_mail(settings_for(peer.port()), message);
  }
  return sent;
}

// Gives the form in which a text is expected back: CRLF and a lone CR become LF, and a non-empty
// text ends in one. For example "a\r\nb\rc" becomes "a\nb\nc\n".
std::string with_lf(std::string text) {
  for (auto at = text.find('\r'); at != std::string::npos; at = text.find('\r', at)) {
    if (text.compare(at, 2, "\r\n") == 0) {
      text.erase(at, 1);
    } else {
      text[at] = '\n';
    }
  }
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  return text;
}

TEST(MailSender, ASignInMailArrivesWithItsHeadersAndItsLinkWhole) {
  // Longer than an encoded line may be and containing "=", so the link has to be both split and
  // escaped on the way, and must still arrive whole.
  const std::string link = "https://brisel.example/login/verify?token=" + std::string(90, 'x') + "-_aZ09==&next=%2F" +
                           std::string(40, 'y');
  const MailMessage mail = sign_in_mail("ada@example.com", link);
  Sent sent = send(mail);
  ASSERT_TRUE(sent.status) << sent.status.error();
  const Received received = read(sent.fake.message);

  EXPECT_EQ(received.header("From"), "brisel@mail.example.org");
  EXPECT_EQ(received.header("To"), "ada@example.com");
  EXPECT_EQ(decode_words(received.header("Subject")), "Votre lien de connexion à Brisel / Your Brisel sign-in link");
  EXPECT_TRUE(std::regex_match(received.header("Date"),
                               std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d \+0000)")))
      << received.header("Date");
  EXPECT_TRUE(std::regex_match(received.header("Message-ID"), std::regex(R"(<[0-9a-f]{32}@mail\.example\.org>)")))
      << received.header("Message-ID");
  EXPECT_EQ(received.header("MIME-Version"), "1.0");
  EXPECT_EQ(received.header("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(received.header("Content-Transfer-Encoding"), "quoted-printable");

  EXPECT_EQ(received.text, mail.text);
  int link_lines = 0;
  std::istringstream lines(received.text);
  // A line counts only when it equals the link exactly, so nothing may stand before or after it.
  for (std::string line; std::getline(lines, line);) link_lines += line == link;
  EXPECT_EQ(link_lines, 2) << "the link stands alone on a line, in French and in English";
  for (const char* words : {"15 minutes", "une fois", "once", "ignorer", "ignore"})
    EXPECT_NE(received.text.find(words), std::string::npos) << words;
}

TEST(MailSender, EveryTextComesBackAsItWasSentIn7BitLines) {
  // A line holding a single dot would end the message early if sent bare, and 300 dots also put a
  // dot at the start of wrapped lines. Trailing blanks are easily lost in transport, and "=3D"
  // must not be decoded into "=".
  const std::vector<std::string> texts = {
      ".hidden starts with a dot\n.\nand a line of a dot alone\n",
      "trailing space \ntrailing tab\t\n\nafter an empty line",
      "a=b, =3D stays literal, =\n",
      "Crème brûlée, Łódź, 東京, 🙂 " + std::string(100, 'e') + "é\n",
      std::string(300, '.') + "\n",
      "Windows lines\r\nold Mac line\rend\n",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    Sent sent = send({"ada@example.com", "Test", text});
    ASSERT_TRUE(sent.status) << sent.status.error();
    const Received received = read(sent.fake.message);
    EXPECT_EQ(received.text, with_lf(text));
    for (const auto& line : received.raw_body_lines) {
      // The server has already removed the transparency dot, so the limit applies to the encoded
      // line itself.
      EXPECT_LE(line.size(), 76u) << line;
      for (char c : line) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << line;
    }
  }
}

TEST(MailSender, SubjectsComeBackAsTheyWereWritten) {
  // The last subject aims at the cut: 75 characters less 12 for the word's frame leave 63, so 60
  // of base64, or 45 bytes. After 44 letters, that limit falls behind the first byte of the emoji.
  const std::vector<std::string> subjects = {
      "Plain ASCII subject",
      "Accentué",
      "Un très long sujet accentué qui dépasse largement la longueur d'un seul mot encodé, ça coupe où ?",
      std::string(44, 'a') + "🙂🙂 a four-byte character across the cut",
  };
  for (const auto& subject : subjects) {
    SCOPED_TRACE(subject);
    Sent sent = send({"ada@example.com", subject, "body\n"});
    ASSERT_TRUE(sent.status) << sent.status.error();
    EXPECT_EQ(decode_words(read(sent.fake.message).header("Subject")), subject);
  }
}

TEST(MailSender, RefusesWhatWouldAddAHeaderOrACommandBeforeConnecting) {
  struct Case {
    MailMessage message;
    const char* expected;
  };
  // A line break in the recipient could start a header or, after ">", a second RCPT command. A
  // lone LF or CR in the subject is refused just like the pair.
  const std::vector<Case> cases = {
      {{"ada@example.com\r\nBcc: all@example.com", "Hello", "body"}, "recipient"},
      {{"ada@example.com>\r\nRCPT TO:<other@example.com", "Hello", "body"}, "recipient"},
      {{"ada@example.com", "Hello\r\nBcc: all@example.com", "body"}, "subject"},
      {{"ada@example.com", "Hello\nX-Injected: yes", "body"}, "subject"},
      {{"ada@example.com", "Hello\rthere", "body"}, "subject"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.to + " / " + c.message.subject);
    Sent sent = send(c.message);
    ASSERT_FALSE(sent.status);
    EXPECT_NE(sent.status.error().find(c.expected), std::string::npos) << sent.status.error();
    // The fake counts a connection before it reads anything, so zero shows that the check came
    // before the network.
    EXPECT_EQ(sent.fake.connections, 0);
  }
}

}  // namespace
}  // namespace brisel::setup
