// The page the program really carries: the desktop-mode build of web/ that the build made and
// embedded, served the way the shell serves it. Skipped in builds made without the page.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "shell/config.hpp"
#include "shell/embedded_files.hpp"

#ifndef BRISEL_CARRIES_PAGE
#define BRISEL_CARRIES_PAGE 0
#endif

namespace brisel {
namespace {

class CarriedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BRISEL_CARRIES_PAGE) GTEST_SKIP() << "built with -DBRISEL_WEB=OFF: the program carries no page";
    csp_ = materialise_config().csp;
  }

  std::string index_html() {
    auto answer = serve_embedded(embedded_files(), "/", csp_);
    EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error());
    return answer.ok() ? answer->body : "";
  }

  std::string csp_;
};

TEST_F(CarriedPage, IndexAnswersTheRootAndEveryUnknownRouteWithItsPolicy) {
  for (const char* request : {"/", "/no/such/route", "/sessions/42/review/"}) {
    auto answer = serve_embedded(embedded_files(), request, csp_);
    ASSERT_TRUE(answer.ok()) << request << ": " << answer.error();
    EXPECT_EQ(answer->path, "/index.html") << request;
    EXPECT_EQ(answer->content_type, "text/html") << request;
    EXPECT_NE(answer->body.find("<html"), std::string::npos) << request;
    ASSERT_TRUE(answer->content_security_policy.has_value()) << request;
    // The configured policy, with the page's inline start-up script allowed by its hash: without
    // that the page would stay blank under the policy.
    EXPECT_EQ(answer->content_security_policy->rfind(csp_, 0), 0u) << *answer->content_security_policy;
    EXPECT_NE(answer->content_security_policy->find(" 'sha256-"), std::string::npos)
        << *answer->content_security_policy;
    // The viewer shows document pictures from the backend.
    EXPECT_NE(answer->content_security_policy->find("img-src 'self' http://127.0.0.1:8741"), std::string::npos)
        << *answer->content_security_policy;
  }
}

TEST_F(CarriedPage, EverythingTheIndexLoadsIsCarriedUnderItsOwnType) {
  const std::string html = index_html();
  // Root-absolute references: <link href>, <script src>, and the start-up script's import("…").
  const std::regex reference(R"re((?:href=|src=|import\()"(/[^"]+)")re");
  std::set<std::string> paths;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it)
    paths.insert((*it)[1].str());

  const std::map<std::string, std::string> types = {
      {".js", "text/javascript"}, {".css", "text/css"}, {".png", "image/png"}, {".json", "application/json"}};
  int scripts = 0;
  for (const auto& path : paths) {
    auto answer = serve_embedded(embedded_files(), path, csp_);
    ASSERT_TRUE(answer.ok()) << path << ": " << answer.error();
    // Not the index standing in for a file the build left out.
    EXPECT_EQ(answer->path, path);
    EXPECT_FALSE(answer->body.empty()) << path;
    EXPECT_FALSE(answer->content_security_policy.has_value()) << path;
    const auto dot = path.rfind('.');
    const auto type = types.find(dot == std::string::npos ? "" : path.substr(dot));
    if (type != types.end()) {
      EXPECT_EQ(answer->content_type, type->second) << path;
    }
    if (path.starts_with("/_app/") && path.ends_with(".js")) ++scripts;
  }
  EXPECT_GT(scripts, 0) << "index.html loads no script from /_app/:\n" << html;
}

TEST_F(CarriedPage, IsTheDesktopModeBuildThatTalksToTheLocalBackend) {
  // The web-mode build, meant for the bundle's Resources/static, takes the backend from the page's
  // origin and so names no fixed address.
  bool names_local_backend = false;
  for (const auto& file : embedded_files()) {
    if (!file.path.ends_with(".js")) continue;
    auto answer = serve_embedded(embedded_files(), file.path, csp_);
    ASSERT_TRUE(answer.ok()) << file.path << ": " << answer.error();
    names_local_backend = names_local_backend || answer->body.find("http://127.0.0.1:8741") != std::string::npos;
  }
  EXPECT_TRUE(names_local_backend);
}

TEST_F(CarriedPage, EveryCarriedFileIsServedWholeAsItself) {
  ASSERT_FALSE(embedded_files().empty());
  for (const auto& file : embedded_files()) {
    auto answer = serve_embedded(embedded_files(), file.path, csp_);
    ASSERT_TRUE(answer.ok()) << file.path << ": " << answer.error();
    EXPECT_EQ(answer->path, file.path);
    EXPECT_EQ(answer->body.size(), file.size) << file.path;
  }
}

}  // namespace
}  // namespace brisel
