/*
 * Serves a small web page folder from a temporary directory and checks what each request gets
 * back: status, body or streamed file, and headers. The fixture writes the page beside a folder of
 * secrets and plants symbolic links leading there, so a lookup that escapes the page has something
 * to find. Requests built by the fixture go through the same target parsing before they reach
 * serve_static. One test needs no fixture, since it asks about a folder that does not exist.
 */
#include "http/static_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "http/request_target.hpp"
#include "temp_folder.hpp"

namespace brisel::http {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// The policy test expects hashes of the two inline scripts, taken over the exact bytes between
// their tags. Changing even a space, a newline or the two-byte UTF-8 letter there changes a hash.
// The script with a src gets none, and the upper-case tag must count as a script too.
constexpr std::string_view kIndex =
    "<html><head><script>window.start(1);</script><script src=\"/_app/x.js\"></script>"
    "<SCRIPT type=\"module\">\n  const x = \"\xC3\xA9\";\n</SCRIPT></head></html>";

std::string header_of(const Response& response, std::string_view name) {
  // Names are compared with their case, and the first match wins. A missing header and an empty
  // one both give "".
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "";
}

// What the answer carries: the HTML body, or the name of the file it streams.
std::string served(const Response& response) {
  if (response.file) return "file:" + response.file->filename().string();
  return response.body;
}

class StaticFilesTest : public testing::Test {
 protected:
  StaticFilesTest() {
    temp.write("page/index.html", kIndex);
    temp.write("page/about.html", "<p>about</p>");
    temp.write("page/docs/index.html", "<p>docs</p>");
    temp.write("page/app.js", "js");
    temp.write("page/_app/immutable/entry.abc.js", "immutable");
    temp.write("page/site.webmanifest", "{}");
    temp.write("outside/secret.txt", "secret");
    temp.write("outside/secret.html", "<p>secret</p>");
    // A relative link is resolved from the folder that holds it, so "../outside" leads from page
    // to its sibling.
    fs::create_symlink("../outside/secret.txt", root() / "leak.txt");
    fs::create_symlink("../outside", root() / "linked");
    // Reached by asking for "/leak", through the same lookup that turns "/about" into about.html.
    fs::create_symlink("../outside/secret.html", root() / "leak.html");
  }

  fs::path root() const { return temp.path() / "page"; }

  Response get(std::string_view target, std::string method = "GET") const {
    Request request;
    request.method = std::move(method);
    set_target(request, target);
    return serve_static(root(), request);
  }

  TempFolder temp;
};

TEST_F(StaticFilesTest, FilesByPathThenTheFallbacks) {
  struct Case {
    std::string target;
    unsigned status;
    std::string served;
  };
  const std::string index(kIndex);
  // A path that matches nothing falls back to the index if it has no extension or ends in .html; a
  // missing .js or .css stays 404, and so do paths under /api.
  const std::vector<Case> cases = {
      {"/", 200, index},
      {"/index.html", 200, index},
      {"/about", 200, "<p>about</p>"},
      {"/about/", 200, "<p>about</p>"},
      {"/docs", 200, "<p>docs</p>"},
      {"/docs/", 200, "<p>docs</p>"},
      {"/app.js?v=1", 200, "file:app.js"},
      {"/_app/immutable/entry.abc.js", 200, "file:entry.abc.js"},
      {"/sessions/42", 200, index},        // the single-page app's own route
      {"/sessions/report.html", 200, index},
      {"/missing.js", 404, ""},            // a missing asset is not the page
      {"/_app/immutable/gone.css", 404, ""},
      {"/api/sessions", 404, ""},
      {"/api", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto response = get(c.target);
    EXPECT_EQ(response.status, c.status);
    // The empty text in the 404 rows is never compared.
    if (c.status == 200) {
      EXPECT_EQ(served(response), c.served);
    }
  }
}

TEST_F(StaticFilesTest, NothingOutsideTheFolder) {
  // Covers plain and percent-encoded dots, slashes and backslashes, links to files and folders,
  // and an encoded NUL. "/leak" and "/linked/secret" look like page routes, yet must give 404
  // rather than the index.
  for (std::string target : {"/../outside/secret.txt", "/%2e%2e/outside/secret.txt", "/docs/..%2F..%2Foutside/secret.txt",
                             "/..%5Coutside%5Csecret.txt", "/leak.txt", "/leak", "/linked/secret.txt",
                             "/linked/secret", "/app.js%00.html"}) {
    SCOPED_TRACE(target);
    auto response = get(target);
    EXPECT_EQ(response.status, 404u);
    EXPECT_EQ(response.body.find("secret"), std::string::npos);
    EXPECT_FALSE(response.file.has_value());
  }
}

TEST_F(StaticFilesTest, HtmlCarriesThePolicyWithItsInlineScriptHashes) {
  auto index = get("/");
  EXPECT_EQ(header_of(index, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header_of(index, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'sha256-Wv0NJA8Sm9WYDAtDgh4VyvqtP7ZbsdjtbcJkTJuY5EA=' "
            "'sha256-0jOF3JiNumJXmLRqhPNcEbS/WcsQxdffPRjd3qYjSpk='; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; connect-src 'self'; font-src 'self'; object-src 'none'; "
            "base-uri 'self'; frame-ancestors 'none'; form-action 'self'");
  // The match must start at offset 20, right after the first directive. With no inline script in
  // about.html, style-src follows 'self' directly, without a hash between them.
  EXPECT_EQ(header_of(get("/about"), "Content-Security-Policy").find("script-src 'self'; style-src"),
            std::string("default-src 'self'; ").size());
  EXPECT_EQ(header_of(get("/app.js"), "Content-Security-Policy"), "");
}

TEST_F(StaticFilesTest, TypesAndCaching) {
  struct Case {
    std::string target, type, cache;
  };
  const std::vector<Case> cases = {
      {"/", "text/html; charset=utf-8", "no-cache"},
      {"/app.js", "text/javascript; charset=utf-8", "no-cache"},
      {"/site.webmanifest", "application/manifest+json", "no-cache"},
      {"/_app/immutable/entry.abc.js", "text/javascript; charset=utf-8", "public, max-age=31536000, immutable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // HEAD must answer with the status and headers listed here, although no body is wanted.
    auto response = get(c.target, "HEAD");
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(header_of(response, "Content-Type"), c.type);
    EXPECT_EQ(header_of(response, "Cache-Control"), c.cache);
    EXPECT_FALSE(response.remove_file);  // the page's own files stay
  }
}

TEST_F(StaticFilesTest, OnlyReads) {
  // The path exists, so only the method can cause the refusal.
  auto response = get("/", "POST");
  EXPECT_EQ(response.status, 405u);
  EXPECT_EQ(header_of(response, "Allow"), "GET, HEAD");
}

// Even "/" has no index to fall back on when the root itself is missing.
TEST(StaticFiles, MissingFolderAnswers404) {
  Request request;
  request.method = "GET";
  set_target(request, "/");
  EXPECT_EQ(serve_static("/nonexistent/brisel/page", request).status, 404u);
}

}  // namespace
}  // namespace brisel::http
