/*
 * Gives the record tests a data directory on disk together with a fake web client, so they can
 * inspect both written files and posted requests.
 */
#pragma once
// A host whose data directory is a fresh temporary folder on disk, removed afterwards.
#include <string>

#include "native/DiskFileSystem.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

namespace trainer::testing {

struct DiskHost {
  // dir and web must stay declared before t: t's initializer calls services() and settings(),
  // which read dir and set web.
  TempDir dir;
  FakeWebClient* web = nullptr;
  TestHost t;

  explicit DiskHost(std::string uploadUrl = "") : t(72.0, services(), settings(std::move(uploadUrl))) {}

  std::string file(const std::string& name) const { return dir.path() + name; }

 private:
  Services services() {
    Services s;
    s.files = std::make_unique<DiskFileSystem>(dir.path());
    auto client = std::make_unique<FakeWebClient>();
    web = client.get();
    s.web = std::move(client);
    return s;
  }
  Settings settings(std::string uploadUrl) {
    Settings s;
    s.dataDir = dir.path();
    s.uploadUrl = std::move(uploadUrl);
    return s;
  }
};

}  // namespace trainer::testing
