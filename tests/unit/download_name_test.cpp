#include <gtest/gtest.h>

#include "core/files/download_name.h"

namespace files = norvo::files;

TEST(DownloadName, WhatASiteSuggestsBecomesOneSafeName) {
  struct Row {
    std::string_view suggested;
    std::string expected;
    const char* why;
  };
  const Row rows[] = {
      {"отчёт.txt", "отчёт.txt", "kept as written"},
      {"../../.bashrc", "bashrc", "no way out of the folder, no hidden file"},
      {"a\\b\\c.pdf", "c.pdf", "Windows separators too"},
      {"  report .pdf. ", "report .pdf", "outer spaces and trailing dots go"},
      {"line\nbreak\t.txt", "linebreak.txt", "control characters go"},
      {"", "download", "nothing suggested"},
      {"/", "download", "nothing left"},
      {"...", "download", "only dots"},
      {"bad\xff.txt", "bad\xEF\xBF\xBD.txt", "invalid UTF-8 repaired"},
  };
  for (const auto& r : rows) EXPECT_EQ(files::download_name(r.suggested), r.expected) << r.why;

  const std::string long_name = std::string(300, 'a') + ".tar";
  const std::string cut = files::download_name(long_name);
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".tar") << "the extension survives the cut";
  const std::string cyrillic = files::download_name(std::string(150, 'x') + "я" + std::string(100, 'y'));
  EXPECT_LE(cyrillic.size(), 200u);
}

TEST(DownloadName, AlternativesAreNumberedBeforeTheExtension) {
  EXPECT_EQ(files::numbered_name("report.txt", 1), "report.txt");
  EXPECT_EQ(files::numbered_name("report.txt", 2), "report (2).txt");
  EXPECT_EQ(files::numbered_name("archive.tar.gz", 3), "archive.tar (3).gz");
  EXPECT_EQ(files::numbered_name("README", 2), "README (2)");
}
