// The results service's readers of outside input: a run's query string and form, taken through
// the ingest, then the same query string read as a trainer's list filter. Whatever arrives, the
// answer is a 2xx or a 4xx (never a fault), and a form the reader accepts reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "native/SqliteDatabase.h"
#include "server/Form.h"
#include "server/ResultsApi.h"
#include "server/RunForm.h"

namespace {

using namespace trainer;

class Everyone : public server::TrainerAuth {
 public:
  Outcome trainer(const native::HttpRequest&, bool) override { return std::string("fuzz"); }
};

struct Service {
  fuzz::FuzzFolder folder{false};
  server::ResultsStore store{std::make_unique<native::SqliteDatabase>(folder.dir + "/results.sqlite3", 1)};
  Everyone auth;
  server::ResultsApi api{store, auth, {}};
  int runs = 0;
};

void expectSound(const native::HttpResponse& r) {
  if (r.status >= 500) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Service service;
  const std::string_view input = fuzz::textOf(data, size);
  const auto newline = input.find('\n');
  const std::string query(input.substr(0, newline));
  const std::string body(newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1));

  FormFields fields;
  std::string error;
  if (server::parseForm(body, 1000, fields, error)) {
    FormFields again;
    if (!server::parseForm(encodeForm(fields), 1000, again, error) || again != fields) std::abort();
    if (auto run = server::readRunForm(fields, "k", error)) {
      FormFields kept;
      if (!server::parseForm(run->fields, 1000, kept, error) || !server::readRunForm(kept, "k", error))
        std::abort();
    }
  }

  native::HttpRequest post;
  post.method = "POST";
  post.path = "/api/runs";
  post.query = query;
  post.body = body;
  post.headers.push_back({"content-type", "application/x-www-form-urlencoded"});
  expectSound(*service.api.handle(post));

  native::HttpRequest list;
  list.method = "GET";
  list.path = "/api/runs";
  list.query = query;
  expectSound(*service.api.handle(list));
  list.path = "/api/runs/" + query.substr(0, 24);
  list.query.clear();
  expectSound(*service.api.handle(list));

  // The store stays small, so every input costs the same.
  if (++service.runs % 1000 == 0)
    service.store.database().transact(native::SqlDatabase::Access::Write,
                                      [](native::SqlTransaction& tx) { tx.execute("DELETE FROM runs"); });
  return 0;
}
