// What the application's tests share: the recording platform and the site's addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <norvo/identity.h>

#include "app/app.h"
#include "fake_shell.h"
#include "temp_files.h"

namespace app = norvo::app;
namespace shell = norvo::shell;
using norvo::testing::FakeApp;
using norvo::testing::read_file;
using norvo::testing::TempDir;
using Entries = std::vector<std::string>;

// An address of the site.
inline std::string site(std::string_view path) { return std::string(norvo::identity::base_url) + std::string(path); }
