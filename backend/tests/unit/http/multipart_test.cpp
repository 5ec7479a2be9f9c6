/*
 * Runs parse_multipart over hand-written bodies and checks both what it extracts and how it
 * refuses. Tables of cases give a content type and a body, and loops compare the parts, or a piece
 * of the error text, with what the case expects. Two further tests cover memory: part data must
 * point into the caller's body, and truncated bodies must be handled within their own length.
 * Because the data is a view, the body passed in has to outlive the parts read from it.
 */
#include "http/multipart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisel::http {
namespace {

// Keeps NUL bytes inside a literal, where building a string from a plain pointer would stop at the
// first one. N counts the literal's closing NUL, so N - 1 drops just that: "\0\xff\r\0" has N = 5
// and gives 4 bytes.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// An empty filename or content_type is what the parser must report when the part's headers carry
// none, as for the "note" field below.
struct ExpectedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string data;
};

struct ReadCase {
  const char* label;
  std::string content_type;
  std::string body;
  std::vector<ExpectedPart> parts;
};

TEST(Multipart, ReadsPartsInOrderWithExactData) {
  // The line break just before a delimiter belongs to the delimiter, and earlier ones are data. In
  // the boundary-like case three CRLFs stand between "-b" and "--b--", so the expected data ends
  // with two. The lines "--not-b" and "-b" do not start with "--b" and stay data as well.
  const std::vector<ReadCase> cases = {
      {"quoted boundary and a preamble",
       "multipart/form-data; boundary=\"a b;c\"",
       "preamble\r\n--a b;c\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.txt\"\r\n"
       "Content-Type: text/plain\r\n\r\nhello\r\n--a b;c--\r\nepilogue",
       {{"file", "x.txt", "text/plain", "hello"}}},
      {"filename* preferred and percent-decoded",
       "Multipart/Form-Data; charset=utf-8; boundary=XyZ",
       "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"ete.txt\"; "
       "filename*=UTF-8''%C3%A9t%C3%A9%20%2F1.txt\r\n\r\nx\r\n--XyZ--",
       {{"file", "\xC3\xA9t\xC3\xA9 /1.txt", "", "x"}}},
      {"ISO-8859-1 filename* becomes UTF-8", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=f; filename*=iso-8859-1'fr'caf%E9.txt\r\n\r\n\r\n--b--",
       {{"f", "caf\xC3\xA9.txt", "", ""}}},
      {"CRLF and boundary-like text inside the data", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\n"
       "\r\nline\r\n--not-b\r\n-b\r\n\r\n\r\n--b--\r\n",
       {{"f", "a", "", "\r\nline\r\n--not-b\r\n-b\r\n\r\n"}}},
      {"two files and a field, in order, empty data, transport padding", "multipart/form-data; boundary=zz",
       "--zz  \r\nContent-Disposition: form-data; name=\"first\"; filename=\"1.csv\"\r\n\r\na,b\r\n"
       "--zz\r\ncontent-disposition: form-data; name=\"second\"; filename=\"C:\\dir\\2.md\"\r\n\r\n# t\r\n"
       "--zz\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n\r\n--zz--",
       {{"first", "1.csv", "", "a,b"}, {"second", "C:\\dir\\2.md", "", "# t"}, {"note", "", "", ""}}},
      {"escaped quote and folded header", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"f\";\r\n filename=\"say \\\"hi\\\".txt\"\r\n\r\nd\r\n--b--",
       {{"f", "say \"hi\".txt", "", "d"}}},
      {"binary data with NUL bytes", "multipart/form-data; boundary=b",
       bytes("--b\r\nContent-Disposition: form-data; name=f\r\n\r\n\0\xff\r\0\r\n--b--"),
       {{"f", "", "", bytes("\0\xff\r\0")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto parts = parse_multipart(c.content_type, c.body);
    ASSERT_TRUE(parts.ok()) << parts.error();
    // Must stop the test on a mismatch, since the loop below indexes parts by the expected count.
    ASSERT_EQ(parts->size(), c.parts.size());
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ((*parts)[i].name, c.parts[i].name);
      EXPECT_EQ((*parts)[i].filename, c.parts[i].filename);
      EXPECT_EQ((*parts)[i].content_type, c.parts[i].content_type);
      // Copying the view into a string compares it by length and content, so NUL bytes inside the
      // data count too.
      EXPECT_EQ(std::string((*parts)[i].data), c.parts[i].data);
    }
  }
}

TEST(Multipart, DataIsAViewIntoTheBody) {
  const std::string body = "--b\r\nContent-Disposition: form-data; name=f\r\n\r\nabc\r\n--b--";
  auto parts = parse_multipart("multipart/form-data; boundary=b", body);
  ASSERT_TRUE(parts.ok());
  // Comparing addresses rather than text proves that nothing was copied: data must start exactly
  // where "abc" stands in body.
  EXPECT_EQ((*parts)[0].data.data(), body.data() + body.find("abc"));

  // Also when the delimiter follows the headers at once: empty data, still inside the body.
  const std::string closed_early = "--b\r\nContent-Disposition: form-data; name=f\r\n\r\n--b--";
  auto empty = parse_multipart("multipart/form-data; boundary=b", closed_early);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE((*empty)[0].data.empty());
  // An empty view still carries a pointer. It has to lie within the body, whose end position is
  // allowed, so that offsets computed from it stay meaningful.
  EXPECT_GE((*empty)[0].data.data(), closed_early.data());
  EXPECT_LE((*empty)[0].data.data(), closed_early.data() + closed_early.size());
}

// error_part is a fragment that the message must contain, so the wording around it can change
// without breaking the case.
struct FailCase {
  const char* label;
  std::string content_type;
  std::string body;
  std::string error_part;
};

TEST(Multipart, RefusesMalformedBodiesWithAClearError) {
  // Stops after the data with no closing delimiter, so a case can use it as it is or add its own
  // ending: adding "\r\n--b" gives a body that ends right after a delimiter.
  const std::string part = "--b\r\nContent-Disposition: form-data; name=f\r\n\r\ndata";
  const std::vector<FailCase> cases = {
      {"no boundary parameter", "multipart/form-data", part + "\r\n--b--", "no boundary"},
      {"empty boundary", "multipart/form-data; boundary=\"\"", part, "no boundary"},
      {"not multipart", "application/json", "{}", "not multipart/form-data"},
      {"unclosed quote in the content type", "multipart/form-data; boundary=\"b", part, "not closed"},
      {"boundary absent from the body", "multipart/form-data; boundary=other", part + "\r\n--b--", "no boundary"},
      {"missing final delimiter", "multipart/form-data; boundary=b", part, "no final boundary"},
      {"ends right after a delimiter", "multipart/form-data; boundary=b", part + "\r\n--b", "no final boundary"},
      {"headers never end", "multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data",
       "do not end"},
      {"header line without colon", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition form-data\r\n\r\nx\r\n--b--", "malformed"},
      {"no Content-Disposition", "multipart/form-data; boundary=b",
       "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--", "no Content-Disposition"},
      {"junk after the boundary", "multipart/form-data; boundary=b",
       "--bjunk\r\nContent-Disposition: form-data; name=f\r\n\r\nx\r\n--b--", "text after the boundary"},
      {"empty body", "multipart/form-data; boundary=b", "", "no boundary"},
      {"junk body", "multipart/form-data; boundary=b", "\x01\x02garbage\r\n\r\n", "no boundary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto parts = parse_multipart(c.content_type, c.body);
    ASSERT_FALSE(parts.ok());
    EXPECT_NE(parts.error().find(c.error_part), std::string::npos) << parts.error();
  }
}

// Every prefix of a valid body is refused or read without going past its end (the sanitizers watch).
TEST(Multipart, TruncatedBodiesNeverReadPastTheEnd) {
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\nabc\r\n--b\r\n"
      "Content-Disposition: form-data; name=g\r\n\r\n\r\n--b--\r\n";
  for (std::size_t length = 0; length < body.size(); ++length) {
    // A separate string for each prefix makes a read past its end leave the string, where the
    // sanitizers can notice it, instead of landing on the rest of body.
    const std::string prefix = body.substr(0, length);
    auto parts = parse_multipart("multipart/form-data; boundary=b", prefix);
    // The first "--b--" is the final delimiter, and adding its 5 characters gives the shortest
    // length that contains it whole. Shorter prefixes must be refused. The two remaining ones lack
    // only part of the trailing CRLF, and for them no verdict is required, just a clean read.
    if (length < body.find("--b--") + 5) {
      EXPECT_FALSE(parts.ok()) << length;
    }
  }
}

}  // namespace
}  // namespace brisel::http
