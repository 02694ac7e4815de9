#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <norvo/identity.h>

#include "core/local_origin/local_origin.h"
#include "core/web_assets.h"

namespace lo = norvo::local_origin;
namespace id = norvo::identity;

namespace {

std::string url_for(std::string_view path) { return std::string(id::local_origin) + std::string(path); }

std::vector<lo::Header> page_headers(std::string_view origin) {
  return {{"Access-Control-Allow-Origin", std::string(origin)}, {"Content-Type", "text/html"}};
}

}  // namespace

TEST(LocalOrigin, EveryAddressOfTheOriginYieldsTheStartPage) {
  const auto assets = lo::built_in_assets();
  const std::string origin(id::local_origin);
  const std::string_view paths[] = {
      "",
      "/",
      "/index.html",
      "/index.html?return=https%3A%2F%2Fnorvo.ru%2Fchat%3Fchat%3D5",
      "/index.html#top",
      "/index.html/",
      "/%69ndex.html",
      "/%69ndex%2Ehtml",
      "/missing/deeper/path",
      "/missing/../index.html",
      "/%00%ff",
  };
  for (const auto path : paths) {
    const auto response = lo::respond(url_for(path), origin, assets);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.headers, page_headers(origin)) << path;
    EXPECT_TRUE(response.body == norvo::web::start_page) << path;
  }
}

TEST(LocalOrigin, BodyIsTheBuiltPageByteForByte) {
  std::ifstream file(std::string(NORVO_WEB_DIR) + "/index.html", std::ios::binary);
  ASSERT_TRUE(file) << "rendered start page not found";
  const std::string expected{std::istreambuf_iterator<char>(file), {}};
  const auto response = lo::respond(url_for("/"), "http://norvo.localhost", lo::built_in_assets());
  EXPECT_EQ(response.body.size(), expected.size());
  EXPECT_TRUE(response.body == expected);
  EXPECT_EQ(response.body.rfind("<!doctype html>", 0), 0u);
}

TEST(LocalOrigin, AllowOriginIsTheRequestingWindowsOrigin) {
  const auto response = lo::respond(url_for("/index.html"), "https://norvo.ru", lo::built_in_assets());
  EXPECT_EQ(response.headers, page_headers("https://norvo.ru"));
}

TEST(LocalOrigin, OtherBuiltInFilesAreFoundByTheirDecodedPath) {
  const lo::Assets assets = {{"/index.html", "<!doctype html>page"}, {"/app.js", "js();"}};
  for (const auto path : {"/app.js", "/%61pp.js", "/app.js?v=2", "/app.js/"}) {
    const auto response = lo::respond(url_for(path), "o", assets);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.body, "js();") << path;
    EXPECT_EQ(response.headers.at(1).value, "text/javascript") << path;
  }
  EXPECT_EQ(lo::respond(url_for("/app.jsx"), "o", assets).body, "<!doctype html>page");
}

TEST(LocalOrigin, MissingStartPageIsA500NamingTheRequest) {
  const lo::Assets none;
  struct Row {
    std::string_view path, body;
  } const rows[] = {
      {"/", "asset not found: index.html"},
      {"", "asset not found: index.html"},
      {"/index.html?return=x", "asset not found: index.html"},
      {"/%69ndex.html/", "asset not found: index.html"},
      {"/missing/deeper/path", "asset not found: missing/deeper/path"},
  };
  for (const auto& row : rows) {
    const auto response = lo::respond(url_for(row.path), "http://norvo.localhost", none);
    EXPECT_EQ(response.status, 500) << row.path;
    EXPECT_EQ(response.body, row.body) << row.path;
    EXPECT_EQ(response.headers,
              (std::vector<lo::Header>{{"Access-Control-Allow-Origin", "http://norvo.localhost"}}));
  }
}
