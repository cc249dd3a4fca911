// The page's store and files held to the promises every backend keeps (support/ServiceContract.h),
// in node with the page's storage from a shim:
//
//   node --require node_storage.cjs page_services_contract.js
//
// Prints each broken promise and exits 1 when there is one.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/Log.h"
#include "support/ServiceContract.h"
#include "web/WebServices.h"

using namespace trainer;

int main() {
  Log log;
  int failures = 0;
  const auto fail = [&failures](const std::string& kase, const std::string& what) {
    std::printf("broken: %s: %s\n", kase.c_str(), what.c_str());
    ++failures;
  };
  // Each fresh backend takes a prefix of its own in the one storage; reopening reads it again.
  int next = 0;
  std::string prefix;
  const contract::Backend<PrefStore> store{[&] {
                                             prefix = "contract/pref" + std::to_string(next++) + "/";
                                             return std::make_unique<web::PagePrefStore>(prefix, log);
                                           },
                                           [&] { return std::make_unique<web::PagePrefStore>(prefix, log); }};
  const contract::Backend<FileSystem> files{
      [&] {
        prefix = "contract/file" + std::to_string(next++) + "/";
        return std::make_unique<web::PageFileSystem>(prefix, "/data/", log);
      },
      [&] { return std::make_unique<web::PageFileSystem>(prefix, "/data/", log); }};
  const auto storeCases = contract::prefStoreCases();
  const auto fileCases = contract::fileSystemCases();
  contract::holdToContract(store, storeCases, fail);
  contract::holdToContract(files, fileCases, fail);
  std::printf("%zu cases of the store and %zu of the files: %d broken\n", storeCases.size(), fileCases.size(),
              failures);
  return failures == 0 && !storeCases.empty() && !fileCases.empty() ? 0 : 1;
}
