/*
 * Runs one feedpull after its options are parsed: the parameters file, the repository path and
 * folder, the start tests, the repository scan, and then a loop that asks the web service for
 * directory and product deltas in turn. Each reply is parsed into a CDeltaStore and installed as a
 * file in the repository, and the batch's highest sequence becomes the next request's starting
 * point for that kind. choose_log redirects the shared delta_log and delta_warning_log before
 * anything writes to them. After each parse, the loop reads the shared response_status. The clock,
 * the sleep and the HTTP exchange come only through feedpull_seams.
 */
#include "feedpull/feedpull.h"

#include <curl/curl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>

#include "base/run_parameters.h"
#include "delta/offcycle.h"
#include "delta/store.h"
#include "delta/parse.h"
#include "delta/repository.h"
#include "delta/soap_client.h"

namespace {

// Drops everything: the log of a run without -v.
class null_buffer : public std::streambuf {
 protected:
  // Both overrides report success, so the stream never goes bad and keeps dropping output:
  // overflow turns EOF into a non-EOF value, and xsputn claims all n characters.
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Function-local statics give one buffer and one stream, shared by both logs. They are built on
// the first call and live until the program ends, so the pointers stored in delta_log and
// delta_warning_log stay valid.
std::ostream& null_stream() {
  static null_buffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

// A new session is made and released around each post. For the failure text, libcurl's error
// buffer wins, then the setup or post message, then "empty response". Trailing newlines are
// stripped from it.
soap_reply curl_exchange(bool directory, const std::string& url, const std::string& request,
                         int seconds) {
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  char message[500] = {};
  SetupSOAPSession(directory, handle, headers, error_buffer, seconds, message);
  // A setup message is only logged; the post is still attempted.
  if (message[0]) *delta_log << message;
  soap_reply reply;
  reply.response = PostSOAPRequest(url, request, handle, error_buffer, seconds, message);
  if (reply.response.empty()) {
    reply.failure = error_buffer[0] ? error_buffer : message[0] ? message : "empty response";
    while (!reply.failure.empty() && reply.failure.back() == '\n') reply.failure.pop_back();
  }
  // Every request runs on a newly prepared session.
  curl_slist_free_all(headers);
  // The handle is cleaned up only when setup produced one.
  if (handle) curl_easy_cleanup(handle);
  return reply;
}

// The leading decimal digits, as the year text is read.
int leading_number(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

feedpull_seams system_seams() {
  feedpull_seams seams;
  seams.now = [] {
    using namespace std::chrono;
    // The epoch of steady_clock is unspecified, so only differences of these values mean anything,
    // as in end_time minus now.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
  seams.sleep = [](int seconds) { ::sleep(static_cast<unsigned>(seconds)); };
  seams.post = curl_exchange;
  return seams;
}

feedpull_settings parse_command_line(int argc, char** argv) {
  static const option long_options[] = {
      {"month", required_argument, nullptr, 'm'},     {"year", required_argument, nullptr, 'y'},
      {"directory", required_argument, nullptr, 'd'}, {"config", required_argument, nullptr, 'f'},
      {"sleeptest", required_argument, nullptr, 's'}, {"exittest", required_argument, nullptr, 'e'},
      {"verbose", required_argument, nullptr, 'v'},   {nullptr, 0, nullptr, 0},
  };
  feedpull_settings settings;
  optind = 0;  // full reset of the parser, so that a second parse starts clean
  for (;;) {
    // Only 'x' and 'q' have no long form. 'm', '?' for an unknown option or a missing value, and
    // any other result all fall to the default report.
    int c = getopt_long(argc, argv, "x:m:y:d:f:s:e:q:v:", long_options, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'x':
        settings.repository = optarg;
        settings.repository_given = true;
        break;
      case 'y': settings.year_text = optarg; break;
      case 'd': settings.root = optarg; break;
      case 'f': settings.parameters_file = optarg; break;
      // atoi gives 0 for text that is not a number, so such a value turns the test off.
      case 's': settings.sleep_test = std::atoi(optarg); break;
      case 'e': settings.exit_test = std::atoi(optarg); break;
      case 'q': settings.book = optarg; break;
      // The value of -v is ignored: "-v 0" also turns the log on.
      case 'v': settings.verbose = true; break;
      default:  // 'm' is accepted by the parser but not acted on
        std::printf(run_parameters_text::unrecognized_option, c);
        std::fflush(stdout);
        break;
    }
  }
  // Arguments that are not options are joined with a blank after each: "a b" becomes "a b ".
  // run_feedpull only logs them.
  for (int i = optind; i < argc; ++i) {
    settings.non_options += argv[i];
    settings.non_options += ' ';
  }
  // Leading digits only: "12ab" gives 12, and no digits gives 0. prepare_repository computes the
  // year again after the parameters file may have replaced year_text.
  settings.year = leading_number(settings.year_text);
  return settings;
}

void choose_log(const feedpull_settings& settings) {
  if (settings.verbose) return;
  delta_log = &null_stream();
  delta_warning_log = &null_stream();
}

bool read_parameters_file(feedpull_settings& settings, std::ostream& log) {
  // Without -f the settings from the command line stand unchanged.
  if (settings.parameters_file.empty()) return true;
  run_parameters values{settings.year_text, settings.book, settings.root};
  // The log alone (silent without -v) would leave the run to refuse an
  // empty book, sending the shop after the wrong thing.
  if (!read_run_parameters(settings.parameters_file, values, missing_lines::empty_first, log, log, std::cerr))
    return false;
  // The file's values replace the settings only when the read succeeded.
  settings.year_text = values.year_text;
  settings.book = values.book;
  settings.root = values.root;
  return true;
}

bool prepare_repository(feedpull_settings& settings, std::ostream& log) {
  // Computed again here because read_parameters_file may have changed year_text since parsing.
  settings.year = leading_number(settings.year_text);
  log_run_parameters(log, std::to_string(settings.year), "Month/Book: ", settings.book, settings.root);
  log.flush();  // before the checks below speak on the error stream
  if (!valid_book(settings.book)) {
    std::cerr << bad_book_message << settings.book << std::endl;
    return false;
  }
  if (!valid_year(settings.year_text)) {
    std::cerr << bad_year_message << settings.year_text << std::endl;
    return false;
  }
  if (!settings.repository_given) {
    // For example, root "R", year "YYYY" and book "ndj" give "R/YYYYndj/deltas".
    settings.repository = settings.root + "/" + settings.year_text + settings.book + "/deltas";
  }
  log << "Delta Resposiroy Directory: " << settings.repository << std::endl;
  // An existing directory is fine; one that cannot be made shows in the scan.
  ::mkdir(settings.repository.c_str(), 0770);
  return true;
}

int run_start_tests(const feedpull_settings& settings, const feedpull_seams& seams, std::ostream& log) {
  return run_start_tests(settings.sleep_test, settings.exit_test, seams.sleep, log);
}

std::pair<std::int64_t, std::int64_t> scan_repository(const feedpull_settings& settings, std::ostream& log) {
  // The trailing slash is added here, so the scan gets the folder path with its separator; first
  // is the directory sequence, second the product sequence.
  std::pair<std::int64_t, std::int64_t> highest =
      FindHighestSequences(settings.repository + "/", settings.year, settings.book);
  log << "FeedPull Command Line Parameters" << std::endl
      << "Repository Directory: " << settings.repository << std::endl
      << "Year: " << settings.year << std::endl
      << "Book: " << settings.book << std::endl
      << "Timeout: " << feedpull_time_budget << std::endl
      << "\nHighest Directory Sequence Found in Repository: " << highest.first << std::endl
      << "\nHighest Product Sequence Found in Repository: " << highest.second << std::endl;
  return highest;
}

namespace {

// Installs one batch; returns the highest sequence it held. An empty batch
// ends the program in InstallDeltaFile after it saved the request for the
// shop to look at: that copy is masked and readable by the owner only.
std::int64_t install_batch(const feedpull_settings& settings, bool directory, const std::string& response,
                   const std::string& request, CDeltaStore& store) {
  const std::string prefix = settings.repository + "/" + settings.year_text + settings.book +
                             "Delta" + kind_word(directory);
  // The store's maximum below its minimum means the parse recorded no sequence range, so the batch
  // is empty.
  const bool empty = store.getMax() < store.getMin();
  const mode_t old_mask = empty ? ::umask(077) : 0;
  InstallDeltaFile(response, empty ? masked_request(request) : request, prefix, store);
  // Reached only when InstallDeltaFile returns; the old mask then applies again to the files made
  // afterwards.
  if (empty) ::umask(old_mask);
  return store.getMax();
}

}  // namespace

int request_deltas(const feedpull_settings& settings, std::pair<std::int64_t, std::int64_t> highest, double end_time,
                   const feedpull_seams& seams, std::ostream& log) {
  bool directory = true;
  bool directory_finished = false;
  bool product_finished = false;
  int session = 0;
  int status = 0;
  std::int64_t highest_directory = highest.first;
  std::int64_t highest_product = highest.second;

  while (!(directory_finished && product_finished)) {
    // Whole seconds left, truncated. The same figure is handed to post as the time limit of the
    // exchange.
    const int remaining = static_cast<int>(end_time - seams.now());
    if (remaining <= feedpull_last_seconds) break;

    // Once one kind is finished, these two lines force every later round to the other kind,
    // whatever the flip at the end of the round chose.
    if (product_finished) directory = true;
    if (directory_finished) directory = false;
    const char* kind = kind_word_lower(directory);
    log << "Session # " << ++session << " Getting " << kind << std::endl;

    const std::string url = delta_service_url(directory);
    const std::string request = BuildDeltaRequest(directory, settings.year, settings.book,
                                                  directory ? highest_directory : highest_product);
    const soap_reply reply = seams.post(directory, url, request, remaining);
    const std::string& response = reply.response;

    log << std::endl << "BEGIN PARSING" << std::endl
        << "Received XML String length is " << response.size() << std::endl;
    bool finished = false;
    // An empty reply finishes this kind with no retry and sets status 1. The other kind still goes
    // on.
    if (response.empty()) {
      log << "BIG PROBLEM READING Deltas - no data came back" << std::endl
          << "payload was :" << masked_request(request) << std::endl;
      // Without -v the log goes nowhere, and a run that fetched nothing must not look fine.
      std::cerr << "feedpull: no " << kind << " deltas received from " << url << ": " << reply.failure
                << std::endl;
      status = 1;
      finished = true;
    } else {
      // Only the batch's sequence range is wanted: the records are let go
      // as they are read instead of being held for the whole response.
      CDeltaStore store;
      store.hand_on_records(nullptr);
      ParseXMLFromString(store, response);
      log << std::endl << "ParseXMLFromString ended Happily" << std::endl;
      // Status 2 from the parse means the host has nothing more of this kind; that kind is
      // finished.
      if (response_status == 2) {
        log << "There is currently no additional " << kind << " delta XML at the host" << std::endl;
        finished = true;
      } else {
        // The kind stays unfinished, so it is asked again, starting after this batch's highest
        // sequence, until the host says there is no more, a reply comes back empty, or the time
        // runs out.
        const std::int64_t last = install_batch(settings, directory, response, request, store);
        (directory ? highest_directory : highest_product) = last;
      }
    }
    if (finished) (directory ? directory_finished : product_finished) = true;
    directory = !directory;
  }
  // 1 if any reply was empty, even when the other kind was fetched in full.
  return status;
}

int run_feedpull(feedpull_settings settings, const feedpull_seams& seams) {
  // The deadline is fixed before anything else, so reading parameters, the start tests and the
  // scan all count against the 600-second budget.
  const double end_time = seams.now() + feedpull_time_budget;
  choose_log(settings);
  std::ostream& log = *delta_log;
  if (!settings.non_options.empty()) {
    log << run_parameters_text::non_options << settings.non_options << std::endl;
  }
  if (!read_parameters_file(settings, log)) return 1;
  if (!prepare_repository(settings, log)) return 1;
  // A non-zero exit-test status ends the run with that status, before any scan or request.
  if (int status = run_start_tests(settings, seams, log)) return status;
  const std::pair<std::int64_t, std::int64_t> highest = scan_repository(settings, log);
  return request_deltas(settings, highest, end_time, seams, log);
}
