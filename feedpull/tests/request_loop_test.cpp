// The request loop of feedpull, driven by a scripted web service and a
// hand-moved clock: order of requests, end of each kind, the time budget,
// and what is installed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "delta/offcycle.h"
#include "delta/soap_client.h"
#include "feedpull/feedpull.h"

namespace {

namespace fs = std::filesystem;

// A response as the service sends it, with one city (directory) or product
// master (product) delta per sequence number.
std::string service_response(bool directory, int status, const std::vector<int>& sequences) {
  // Kind and element switch every name in the envelope between the directory and the product
  // service.
  const std::string Kind = directory ? "Directory" : "Product";
  const std::string element = directory ? "b:Delta" : "b:ProductDelta";
  std::string r = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>";
  r += "<Get" + Kind + "DeltaUpdatesResponse xmlns=\"urn:x\"><Get" + Kind +
       "DeltaUpdatesResult xmlns:b=\"urn:b\"><b:Deltas>";
  for (int seq : sequences) {
    r += "<" + element + "><b:DeltaType>" + (directory ? "Citys" : "ProdMaster") + "</b:DeltaType>";
    // Every delta carries the same escaped payload; only the sequence number differs.
    r += "<b:DeltaXml>&lt;D&gt;&lt;CreateDate&gt;3/15/2013&lt;/CreateDate&gt;&lt;/D&gt;</b:DeltaXml>";
    r += "<b:SequenceID>" + std::to_string(seq) + "</b:SequenceID></" + element + ">";
  }
  // Status follows the deltas. Going by the expected calls in the tests below, the loop asks again
  // after 1 and ends that kind after 2.
  r += "</b:Deltas><b:Status>" + std::to_string(status) + "</b:Status></Get" + Kind +
       "DeltaUpdatesResult></Get" + Kind + "DeltaUpdatesResponse></s:Body></s:Envelope>";
  return r;
}

// One recorded post: the kind, the LastSequenceReceived read from the request, and the time-out in
// seconds the loop handed over.
struct exchange {
  bool directory;
  int last;
  int seconds;
};

// The scripted service: answers by kind and the LastSequenceReceived of the
// request; every exchange costs `cost` seconds on the fake clock.
struct fake_service {
  // Keyed by kind and LastSequenceReceived, e.g. {true, 3} answers the directory request that
  // follows sequence 3.
  std::map<std::pair<bool, int>, std::string> answers;
  std::vector<exchange> calls;
  // The starting value is arbitrary; only differences between clock readings are checked.
  double clock = 1000.0;
  double cost = 1.0;
  std::string default_answer;  // for a request the script does not know

  feedpull_seams seams() {
    feedpull_seams s;
    // Sleeping only advances the fake clock, so the sleep test and the budget take no real time.
    s.now = [this] { return clock; };
    s.sleep = [this](int seconds) { clock += seconds; };
    s.post = [this](bool directory, const std::string& url, const std::string& request, int seconds) {
      EXPECT_EQ(url, delta_service_url(directory));
      const std::string open = "<b:LastSequenceReceived>";
      // stoi reads the digits after the opening tag and stops at the following '<'.
      const std::size_t at = request.find(open) + open.size();
      const int last = std::stoi(request.substr(at));
      calls.push_back({directory, last, seconds});
      clock += cost;
      auto it = answers.find({directory, last});
      soap_reply reply;
      // An empty answer, whether scripted or the empty default_answer, becomes a failed post with
      // the text "Connection refused", which the tests look for on standard error.
      reply.response = it == answers.end() ? default_answer : it->second;
      if (reply.response.empty()) reply.failure = "Connection refused";
      return reply;
    };
    return s;
  }
};

class RequestLoop : public ::testing::Test {
 protected:
  // Writes a 4096-byte control file with the username and password placed at their offsets. The
  // requests then carry credentials, and the password "s3cret" can be searched for in the logs.
  void SetUp() override {
    dir_ = scratch_.path();
    std::string pos(4096, 'x');
    pos.replace(pos_username_offset, pos_username_width, "shop42   ");
    pos.replace(pos_password_offset, pos_password_width, "s3cret            ");
    std::ofstream("mirtctrl.pos", std::ios::binary) << pos;
    // With neither variable set, delta_service_url names the production hosts;
    // StagingPrefixNamesTheStagingHostEverywhere shows either one switches to the "stg." prefix.
    unsetenv("DEROVIDI");
    unsetenv("QSYSTEST");
    settings_.year_text = "2013";
    settings_.year = 2013;
    settings_.book = "ndj";
    settings_.repository = (dir_ / "deltas").string();
    settings_.repository_given = true;
    fs::create_directory(settings_.repository);
    // The delta logs are pointed at feed_log_ and restored in TearDown, so later tests do not
    // write to a stream destroyed with this fixture.
    saved_log_ = delta_log;
    saved_warning_log_ = delta_warning_log;
    delta_log = &feed_log_;
    delta_warning_log = &feed_log_;
  }
  void TearDown() override {
    delta_log = saved_log_;
    delta_warning_log = saved_warning_log_;
  }
  // Sorted, because directory_iterator gives no order.
  std::vector<std::string> repository_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(settings_.repository))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The deadline is the current fake clock plus the whole budget, so each run starts with the full
  // budget.
  int run(fake_service& service, std::pair<std::int64_t, std::int64_t> highest = {0, 0}) {
    return request_deltas(settings_, highest, service.clock + feedpull_time_budget, service.seams(), log_);
  }

  // Declared first, so the scratch working directory exists before the other members are made and
  // SetUp writes into it.
  tnz_test::scratch_cwd scratch_{"request_loop_test"};
  fs::path dir_;
  feedpull_settings settings_;
  std::ostringstream log_, feed_log_;
  std::ostream* saved_log_ = nullptr;
  std::ostream* saved_warning_log_ = nullptr;
};

// E.g. a directory request after 0 and a product request after 2 give "D0 P2 ".
std::string calls_text(const std::vector<exchange>& calls) {
  std::string text;
  for (const exchange& c : calls) text += (c.directory ? "D" : "P") + std::to_string(c.last) + " ";
  return text;
}

// Trace: D0 brings 1 to 3 with status 1, so the next directory request is D3. P0 brings 2 and 1,
// installed as one file named from 1 to 2 despite their order. D3 brings 4 and 5. P2 has status 2,
// so products end with the logged notice. D5 has status 2, so directories end. Files are named
// from year text, book, kind, and first and last sequence in 20 digits.
TEST_F(RequestLoop, AlternatesAndContinuesAfterEachInstalledBatch) {
  fake_service service;
  service.answers = {
      {{true, 0}, service_response(true, 1, {1, 2, 3})},
      {{false, 0}, service_response(false, 1, {2, 1})},
      {{true, 3}, service_response(true, 1, {4, 5})},
      {{false, 2}, service_response(false, 2, {})},
      {{true, 5}, service_response(true, 2, {})},
  };
  EXPECT_EQ(run(service), 0);
  EXPECT_EQ(calls_text(service.calls), "D0 P0 D3 P2 D5 ");
  const std::vector<std::string> expected = {
      "2013ndjDeltaDirectory00000000000000000001_00000000000000000003.xml",
      "2013ndjDeltaDirectory00000000000000000004_00000000000000000005.xml",
      "2013ndjDeltaProduct00000000000000000001_00000000000000000002.xml",
  };
  EXPECT_EQ(repository_files(), expected);
  EXPECT_NE(log_.str().find("There is currently no additional product delta XML at the host"),
            std::string::npos);
}

// Row one starts at {7, 4}. D7 has status 2, so directories are not asked again even though that
// answer carries deltas 8 and 9. Row two: the empty P0 ends products only, and D8 follows the
// sequence 8 that D0 brought. Row three ends both kinds at once, with status 1.
TEST_F(RequestLoop, KindsFinishOnStatusTwoOrAnEmptyResponse) {
  struct row {
    const char* name;
    std::map<std::pair<bool, int>, std::string> answers;
    std::pair<std::int64_t, std::int64_t> highest;
    const char* calls;
    int status;
    long error_lines;
  };
  const std::string more_directory = service_response(true, 1, {8});
  const row rows[] = {
      {"first directory answer is status 2",
       {{{true, 7}, service_response(true, 2, {8, 9})},
        {{false, 4}, service_response(false, 1, {5})},
        {{false, 5}, service_response(false, 2, {})}},
       {7, 4}, "D7 P4 P5 ", 0, 0},
      {"empty product answer ends products only",
       {{{true, 0}, more_directory},
        {{false, 0}, ""},
        {{true, 8}, service_response(true, 2, {})}},
       {0, 0}, "D0 P0 D8 ", 1, 1},
      {"both answers empty",
       {{{true, 0}, ""}, {{false, 0}, ""}},
       {0, 0}, "D0 P0 ", 1, 2},
  };
  for (const row& r : rows) {
    fake_service service;
    service.answers = r.answers;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(service, r.highest), r.status) << r.name;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls_text(service.calls), r.calls) << r.name;
    // One line on the error stream for each exchange that brought nothing.
    const long lines = std::count(err.begin(), err.end(), '\n');
    EXPECT_EQ(lines, r.error_lines) << r.name << ": " << err;
    // On a failed run, the error text names the product host and the reason the post gave.
    if (r.status) {
      EXPECT_NE(err.find("feedpull: no product deltas received from https://product."),
                std::string::npos)
          << r.name << ": " << err;
      EXPECT_NE(err.find("Connection refused"), std::string::npos) << r.name;
    }
  }
}

// default_answer is empty, so every post fails and the logged request payload is checked instead.
TEST_F(RequestLoop, LoggedPayloadHidesThePassword) {
  fake_service service;  // answers nothing
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(service), 1);
  ::testing::internal::GetCapturedStderr();
  const std::string log = log_.str() + feed_log_.str();
  EXPECT_NE(log.find("BIG PROBLEM READING Deltas - no data came back"), std::string::npos);
  EXPECT_NE(log.find("payload was :<?xml version=\"1.0\" ?>"), std::string::npos);
  EXPECT_NE(log.find("<wsse:Password>********</wsse:Password>"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

// Each exchange is handed the whole seconds left, e.g. 35.5 left gives 35. After each cost of 2,
// 33.5 gives 33 and 31.5 gives 31; then 29.5 left is at or under 30, so no further request is
// made. The first row, with nothing used and a cost of 200, shows 600, 400, 200, then stops at 0.
TEST_F(RequestLoop, StopsWhenThirtySecondsOrFewerRemain) {
  struct row {
    const char* name;
    double already_used;  // seconds of the budget gone before the loop
    double cost;          // seconds each exchange takes
    const char* seconds;  // time-outs handed to the exchanges
  };
  const row rows[] = {
      {"fresh budget, slow service", 0, 200, "600 400 200 "},
      {"30.9 seconds left", feedpull_time_budget - 30.9, 1, ""},
      {"31 seconds left", feedpull_time_budget - 31, 1, "31 "},
      {"passes until the edge", feedpull_time_budget - 35.5, 2, "35 33 31 "},
  };
  for (const row& r : rows) {
    fake_service service;
    // Answers for 0 to 19 all have status 1 and bring one more delta, so neither kind ends before
    // the budget does.
    service.cost = r.cost;
    // A service that always has more: only the budget ends the run.
    for (bool directory : {true, false})
      for (int last = 0; last < 20; ++last)
        service.answers[{directory, last}] = service_response(directory, 1, {last + 1});
    // The deadline is taken from the start, before already_used moves the clock, so that time
    // counts against the budget.
    const double start = service.clock;
    service.clock += r.already_used;
    const int status = request_deltas(settings_, {0, 0}, start + feedpull_time_budget, service.seams(),
                                      log_);
    EXPECT_EQ(status, 0) << r.name;
    std::string seconds;
    for (const exchange& c : service.calls) seconds += std::to_string(c.seconds) + " ";
    EXPECT_EQ(seconds, r.seconds) << r.name;
  }
}

// run_feedpull with the sleep and exit tests set. No request is ever posted; the fake clock moves
// by exactly the sleep; the deltas folder is made in each case; an exit test's number becomes the
// status.
TEST_F(RequestLoop, StartTestsRunBeforeTheRepositoryIsRead) {
  struct row {
    const char* name;
    int sleep_test;
    int exit_test;
    int status;
  };
  const row rows[] = {
      {"sleep 580 leaves too little time", 580, 0, 0},
      {"exit test 3", 0, 3, 3},
      {"sleep then exit", 5, 4, 4},
  };
  for (const row& r : rows) {
    fake_service service;
    // A non-empty default answer means any request would be recorded, so an empty call list shows
    // none was made.
    service.default_answer = service_response(true, 1, {1});
    feedpull_settings settings;
    // Each row gets its own root, e.g. "root5800", so the deltas folder checked below is the one
    // that row made.
    settings.root = (dir_ / ("root" + std::to_string(r.sleep_test) + std::to_string(r.exit_test))).string();
    fs::create_directories(settings.root + "/2013ndj");
    settings.year_text = "2013";
    settings.book = "ndj";
    settings.sleep_test = r.sleep_test;
    settings.exit_test = r.exit_test;
    settings.verbose = true;
    const double start = service.clock;
    EXPECT_EQ(run_feedpull(settings, service.seams()), r.status) << r.name;
    EXPECT_TRUE(service.calls.empty()) << r.name;
    EXPECT_EQ(service.clock - start, r.sleep_test) << r.name;
    EXPECT_TRUE(fs::is_directory(settings.root + "/2013ndj/deltas")) << r.name;
  }
}

}  // namespace
