/*
 * Runs a thread that empties the outbox into the record store over HTTP. Each pass of sendDue
 * claims a batch, loads each run, builds its statements and posts them through deliver, then marks
 * the row done or hands it back with a delay. The mutex guards only the two flags, stopping_ and
 * woken_, which stop and wake set to cut the thread's wait short.
 */
#include "server/XapiSender.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "native/HttpPost.h"
#include "native/Secrets.h"

namespace trainer::server {

namespace {

using json = nlohmann::json;

// A status of 0, which stands for no HTTP answer, counts as a failure too.
bool success(long status) { return status >= 200 && status < 300; }

}  // namespace

XapiSender::XapiSender(ResultsStore& store, LrsSettings lrs, XapiSite site, QuestionTexts texts,
                       Options options, LogFn log)
    : store_(store),
      outbox_(store),
      lrs_(std::move(lrs)),
      site_(std::move(site)),
      texts_(std::move(texts)),
      options_(options),
      log_(std::move(log)),
      owner_(native::randomToken()) {
  // The address may be given with or without its final slash; either way one slash comes before
  // "statements".
  endpoint_ = lrs_.url.ends_with('/') ? lrs_.url + "statements" : lrs_.url + "/statements";
}

XapiSender::~XapiSender() { stop(); }

void XapiSender::start() {
  // A second start does nothing while the thread exists; after stop has joined it, start may be
  // called again.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      // The pass runs unlocked, so wake and stop never wait behind a slow request to set their
      // flags. A wake during the pass is not lost: woken_ stays set and the wait below returns at
      // once.
      lock.unlock();
      int sent = 0;
      try {
        sent = sendDue();
      } catch (const std::exception& e) {
        note(fmt::format("xAPI: the queue could not be read: {}", e.what()));
      }
      lock.lock();
      // A full pass may have left more behind; an empty one waits for the next poll or a wake.
      if (sent < options_.batch)
        wake_.wait_for(lock, options_.idlePoll, [this] { return stopping_ || woken_; });
      woken_ = false;
    }
  });
}

void XapiSender::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // stopping_ is looked at only between passes, so this waits until the pass under way has dealt
  // with its rows.
  if (thread_.joinable()) thread_.join();
}

void XapiSender::wake() {
  {
    const std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

// An exception from the database leaves the pass early; rows claimed but not settled stay leased
// and are taken again once the lease runs out.
int XapiSender::sendDue() {
  int left = 0;
  for (const XapiOutbox::Claim& c : outbox_.claim(owner_, options_.batch, options_.lease.count())) {
    const std::optional<StoredRun> run = store_.run(c.runId);
    if (!run) {  // removed by a trainer before it went out
      outbox_.done(c.id, owner_);
      ++left;
      continue;
    }
    std::string error;
    if (deliver(xapiStatements(*run, texts_, site_), error)) {
      outbox_.done(c.id, owner_);
      ++left;
      continue;
    }
    const std::int64_t delay = retryDelay(c.attempts);
    // Seconds are rounded up: a delay of 1,500 ms is logged as 2 s.
    note(fmt::format(
        "xAPI: the statements of run {} did not reach the record store ({}); trying again in {} s", c.runId,
        error, (delay + 999) / 1000));
    outbox_.retry(c.id, owner_, store_.now() + delay, error);
  }
  return left;
}

bool XapiSender::deliver(const json& statements, std::string& error) {
  std::vector<std::string> headers = {"Content-Type: application/json",
                                      fmt::format("X-Experience-API-Version: {}", kVersion)};
  if (!lrs_.credentials.empty())
    headers.push_back("Authorization: Basic " + native::base64Encode(lrs_.credentials));
  const native::HttpPostOptions timeouts{std::chrono::milliseconds(10'000), options_.requestTimeout};
  // Posts one body and returns its status. A 409 leaves error alone, because the code below treats
  // it as an answer to act on, not as a failure.
  auto post = [&](const json& body) {
    native::HttpPostAnswer a = native::httpPost(endpoint_, body.dump(), headers, timeouts);
    if (a.status == 0)
      error = a.error;
    else if (!success(a.status) && a.status != 409)
      error = fmt::format("HTTP {}", a.status);
    return a.status;
  };
  const long status = post(statements);
  if (success(status)) return true;
  if (status != 409) return false;
  // The store holds one of them already (an earlier send got through but its answer was lost)
  // and refused the batch: each one alone, where 409 means "have it".
  for (const json& s : statements) {
    const long one = post(s);
    if (!success(one) && one != 409) return false;
  }
  return true;
}

// Doubles firstRetry once for each attempt after the first, up to maxRetry. With the defaults,
// attempts 1, 2 and 3 give 5, 10 and 20 s, attempt 10 gives 2,560 s, and from attempt 11 it is
// 3,600 s. The loop ends once the cap is reached, so a large attempt count cannot overflow the
// delay.
std::int64_t XapiSender::retryDelay(std::int64_t attempts) const {
  std::int64_t delay = options_.firstRetry.count();
  for (std::int64_t i = 1; i < attempts && delay < options_.maxRetry.count(); ++i) delay *= 2;
  return std::min<std::int64_t>(delay, options_.maxRetry.count());
}

void XapiSender::note(std::string_view line) const {
  if (log_) log_(line);
}

}  // namespace trainer::server
