/*
 * Checks how serve_embedded picks a file for a request path and how csp_for_html extends a policy
 * for a page's inline scripts. PageFiles compresses small contents with brotli and keeps the
 * EmbeddedFile entries that point into its own storage. The tests get a sample page from shells()
 * and pass its files() to serve_embedded; one first spoils an entry through raw().
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <vector>

#include "shell/embedded_files.hpp"

namespace brisel {
namespace {

// script-src stands last, so a hash added to it lands at the very end of the policy, where the
// inline script test expects it.
const std::string kPolicy =
    "default-src 'self'; connect-src 'self' http://127.0.0.1:8741; style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'unsafe-inline'";

// A small page build, compressed the way the program carries it.
class PageFiles {
 public:
  // A deque's push_back leaves existing elements where they are, so what earlier entries refer to
  // in paths_ and blobs_ stays valid as more files are added.
  void add(std::string path, std::string content) {
    std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    // Goes in as the buffer's capacity and comes back as the compressed length, to which the
    // buffer is then cut.
    size_t size = packed.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      content.size(), reinterpret_cast<const uint8_t*>(content.data()), &size,
                                      packed.data()));
    packed.resize(size);
    paths_.push_back(std::move(path));
    blobs_.push_back(std::move(packed));
    files_.push_back({paths_.back(), blobs_.back().data(), blobs_.back().size(), content.size()});
  }
  std::span<const EmbeddedFile> files() const { return files_; }
  std::vector<EmbeddedFile>& raw() { return files_; }

 private:
  std::deque<std::string> paths_;
  std::deque<std::vector<uint8_t>> blobs_;
  std::vector<EmbeddedFile> files_;
};

// Returning by value moves or elides the page, which keeps its blobs in place. A copied PageFiles
// would have entries that still point into the source.
PageFiles shells() {
  PageFiles page;
  page.add("/index.html", "<html lang=\"fr\">home</html>");
  page.add("/login.html", "<html>login</html>");
  page.add("/settings/passkeys.html", "<html>passkeys</html>");
  page.add("/docs/index.html", "<html>docs</html>");
  page.add("/_app/immutable/entry/app.js", "export {}");
  page.add("/favicon.png", "\x89PNG");
  return page;
}

TEST(EmbeddedFiles, PathsFallBackToHtmlShellsAndLastToIndex) {
  auto page = shells();
  struct Case {
    const char* request;
    const char* answered_by;
    const char* type;
  };
  // An exact path wins; otherwise "/login" finds "/login.html", with or without a trailing slash,
  // and "/docs", which has no "/docs.html" here, finds "/docs/index.html".
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/login", "/login.html", "text/html"},
      {"/login/", "/login.html", "text/html"},
      {"/settings/passkeys", "/settings/passkeys.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/_app/immutable/entry/app.js", "/_app/immutable/entry/app.js", "text/javascript"},
      {"/favicon.png", "/favicon.png", "image/png"},
      {"/sessions/42/review", "/index.html", "text/html"},  // a client-side route
  };
  for (const auto& c : cases) {
    auto answer = serve_embedded(page.files(), c.request, kPolicy);
    ASSERT_TRUE(answer.ok()) << c.request;
    EXPECT_EQ(answer->path, c.answered_by) << c.request;
    EXPECT_EQ(answer->content_type, c.type) << c.request;
    // Only HTML answers carry a policy; scripts and images must come without one.
    EXPECT_EQ(answer->content_security_policy.has_value(), std::string(c.type) == "text/html") << c.request;
  }
  EXPECT_EQ(serve_embedded(page.files(), "/login", kPolicy)->body, "<html>login</html>");
}

TEST(EmbeddedFiles, NothingToServeOrADamagedFileIsAnError) {
  EXPECT_FALSE(serve_embedded({}, "/", kPolicy).ok());
  auto page = shells();
  // Index 1 depends on the order of the add calls in shells().
  page.raw()[1].compressed_size /= 2;  // login.html cut short
  auto answer = serve_embedded(page.files(), "/login", kPolicy);
  // A file that is found but cannot be unpacked fails the request and is named in the error; the
  // index does not stand in for it.
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("/login.html"), std::string::npos);
}

TEST(EmbeddedFiles, InlineScriptsAreAllowedByTheirHashOnly) {
  const std::string html =
      "<html><head><script type=\"module\" src=\"/_app/start.js\"></script>"
      "<SCRIPT>console.log(\"start\")</SCRIPT></head></html>";
  // The upper-case tag must be recognised too. The hash covers the exact text between the tags, so
  // changing one character of the script changes the expected value.
  auto policy = csp_for_html(kPolicy, html);
  // The hash of the inline script joins script-src; the external one needs none.
  EXPECT_EQ(policy,
            "default-src 'self'; connect-src 'self' http://127.0.0.1:8741; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'unsafe-inline' 'sha256-aIvTeQdIJvkhQz8YKrSizr4Jr9rVjpjACSf2kbEYS60='");
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(csp_for_html(kPolicy, "<html>no scripts</html>"), kPolicy);
}

}  // namespace
}  // namespace brisel
