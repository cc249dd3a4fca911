#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "native/DiskFileSystem.h"
#include "native/SqlitePrefStore.h"
#include "support/ServiceContract.h"
#include "support/TempDir.h"

namespace trainer {
namespace {

using testing::TempDir;

// Each backend of a service as the contract takes it; the folder lives as long as the test.
struct MemoryStore {
  using Service = PrefStore;
  contract::Backend<PrefStore> backend() {
    return {[] { return std::make_unique<MemoryPrefStore>(); }, nullptr};
  }
};

struct SqliteStore {
  using Service = PrefStore;
  TempDir dir;
  int next = 0;
  std::string current;
  contract::Backend<PrefStore> backend() {
    return {[this] {
              current = dir.path() + "store" + std::to_string(next++) + "/";
              return std::make_unique<SqlitePrefStore>(current);
            },
            [this] { return std::make_unique<SqlitePrefStore>(current); }};
  }
};

struct MemoryFiles {
  using Service = FileSystem;
  contract::Backend<FileSystem> backend() {
    return {[] { return std::make_unique<MemoryFileSystem>(); }, nullptr};
  }
};

struct DiskFiles {
  using Service = FileSystem;
  TempDir dir;
  int next = 0;
  std::string current;
  contract::Backend<FileSystem> backend() {
    return {[this] {
              current = dir.path() + "files" + std::to_string(next++) + "/";
              return std::make_unique<DiskFileSystem>(current);
            },
            [this] { return std::make_unique<DiskFileSystem>(current); }};
  }
};

template <class B>
class ServiceContract : public ::testing::Test {};

using Backends = ::testing::Types<MemoryStore, SqliteStore, MemoryFiles, DiskFiles>;
TYPED_TEST_SUITE(ServiceContract, Backends);

TYPED_TEST(ServiceContract, KeepsEveryPromiseOfItsInterface) {
  TypeParam backend;
  auto cases = [] {
    if constexpr (std::is_same_v<typename TypeParam::Service, PrefStore>)
      return contract::prefStoreCases();
    else
      return contract::fileSystemCases();
  }();
  ASSERT_FALSE(cases.empty());
  contract::holdToContract<typename TypeParam::Service>(
      backend.backend(), cases,
      [](const std::string& kase, const std::string& what) { ADD_FAILURE() << kase << ": " << what; });
}

}  // namespace
}  // namespace trainer
