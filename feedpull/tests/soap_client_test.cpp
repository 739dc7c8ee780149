// The web-service client: request document, credentials, masking, callbacks
// and the transfer set-up. Built with the test endpoint (loopback stand-in).
#include "base/testing/files.h"
#include "delta/soap_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "delta/offcycle.h"

namespace {

namespace fs = std::filesystem;

using tnz_test::read_file;

// A control file as the point-of-sale system leaves it: filler around the two
// blank-padded fields.
std::string pos_file(std::string_view username, std::string_view password, std::size_t size = 4096) {
  // The buffer is made at least pos_file_read_size long so both fields fit, and is then cut to
  // size. Going by the rows of FieldsAreTrimmedAsTheControlFileIsRead, 2000 bytes end before the
  // password field and 2338 end three bytes into it.
  std::string bytes(std::max(size, pos_file_read_size), 'x');
  std::string user(username), pass(password);
  // Pads with blanks to the field width, as the control file holds them; longer text is cut to the
  // width.
  user.resize(pos_username_width, ' ');
  pass.resize(pos_password_width, ' ');
  bytes.replace(pos_username_offset, pos_username_width, user);
  bytes.replace(pos_password_offset, pos_password_width, pass);
  bytes.resize(size);
  return bytes;
}

// Both values hold XML-special characters (&, <, >, quotes) so the golden request shows how they
// are escaped.
constexpr const char* test_user = "shop&42";
constexpr const char* test_password = "p<ss>\"w'&rd";

// Each test runs in its own process (ctest runs them one by one), so the
// working directory and the environment are the test's own.
// pos_username() in a child process, after prepare (when given): with told
// empty it reads the control file (shop42's), else it ends with status 1
// and "Unable to open or read (/d/tanzo/)mirtctrl.pos: " then told.
void expect_pos_username(const char* name, const char* told, void (*prepare)() = nullptr) {
  // With told empty, the child prints the username on standard error and exits 0, and the pattern
  // must be exactly "shop42" and a newline. Otherwise the child must exit 1 with the message.
  // alarm(20) kills a child blocked on opening a FIFO by signal, which fails the expectation
  // instead of hanging.
  if (*told == '\0') {
    EXPECT_EXIT(
        {
          if (prepare != nullptr) prepare();
          ::alarm(20);
          std::fprintf(stderr, "%s\n", pos_username().c_str());
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^shop42\n$")
        << name;
  } else {
    EXPECT_EXIT(
        {
          if (prepare != nullptr) prepare();
          ::alarm(20);
          pos_username();
        },
        ::testing::ExitedWithCode(1), std::string("Unable to open or read \\(/d/tanzo/\\)mirtctrl.pos: ") + told)
        << name;
  }
}

// Each test runs in its own scratch working folder, where the control file is looked for.
class SoapClient : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    // Unset so requests name the production hosts unless a row sets a variable.
    unsetenv("DEROVIDI");
    unsetenv("QSYSTEST");
  }
  void write_pos(const std::string& bytes) {
    std::ofstream(dir_ / "mirtctrl.pos", std::ios::binary) << bytes;
  }
  tnz_test::scratch_cwd scratch_{"soap_client_test"};
  fs::path dir_;
};

// The one part of a request that changes from call to call.
std::string mask_token_id(std::string request) {
  // Replaces the 32 hex digits of the 36-character id after wsu:Id=" with X, keeping the dashes at
  // 8, 13, 18 and 23. The request is returned unchanged if fewer than 37 characters follow (the id
  // and its closing quote), or if the id is not in that shape, so the comparison fails visibly.
  const std::string attribute = "wsu:Id=\"";
  const std::size_t at = request.find(attribute);
  if (at == std::string::npos || request.size() < at + attribute.size() + 37) return request;
  const std::size_t id = at + attribute.size();
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = request[id + i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return request;
    if (!dash) request[id + i] = 'X';
  }
  return request;
}

// Each request is compared with a golden file after masking its token id.
TEST_F(SoapClient, RequestMatchesGoldenDocument) {
  write_pos(pos_file(test_user, test_password));
  struct row {
    const char* golden;
    bool directory;
    int year;
    const char* book;
    int last;
    const char* staging_variable;  // null: production
  };
  const row rows[] = {
      {"request_product_ndj2013_350.xml", false, 2013, "ndj", 350, nullptr},
      {"request_directory_staging.xml", true, 2015, "f<m", 0, "DEROVIDI"},
  };
  for (const row& r : rows) {
    // The variable only needs to exist: an empty DEROVIDI already selects the staging host.
    if (r.staging_variable) setenv(r.staging_variable, "", 1);
    const std::string request = BuildDeltaRequest(r.directory, r.year, r.book, r.last);
    if (r.staging_variable) unsetenv(r.staging_variable);
    EXPECT_EQ(mask_token_id(request), read_file(fs::path(FIXTURE_DIR) / r.golden)) << r.golden;
  }
}

// The token id differs on each call, while the message id is the same fixed value every time.
TEST_F(SoapClient, EachRequestHasItsOwnTokenIdAndTheSameMessageId) {
  write_pos(pos_file("u", "p"));
  const std::string first = BuildDeltaRequest(true, 2013, "ndj", 0);
  const std::string second = BuildDeltaRequest(true, 2013, "ndj", 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(mask_token_id(first), mask_token_id(second));
  EXPECT_NE(first.find("<wsa:MessageID>urn:uuid:019d0f08-f44b-699f-d968-96752e3472f1</wsa:MessageID>"),
            std::string::npos);
}

TEST_F(SoapClient, MissingControlFileEndsTheProgram) {
  // A fresh process: the credentials are loaded once per run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With no control file in either place, pos_username ends the process with status 1. The
  // threadsafe style starts the child as a fresh run of the test program.
  EXPECT_EXIT(pos_username(), ::testing::ExitedWithCode(1),
              "Unable to open or read \\(/d/tanzo/\\)mirtctrl.pos: No such file or directory");
}

// The control file in the working folder, which others may write into, read
// when the point-of-sale system's own is missing: a FIFO there (or a
// folder) is named, never waited on (the alarm ends a child that waits),
// and a link that anyone else can have given its name (another user's, or
// the runner's own in a folder others write without the sticky bit) is not
// followed, as the password read from it goes out in every request; status
// 1 each time. The runner's own link in a folder of his own is followed.
TEST_F(SoapClient, ControlFileInTheWorkingFolderIsReadOnlyUnderANameOfItsOwn) {
  // Each row plants one thing named mirtctrl.pos in the working folder and checks in a child
  // process whether it is read or refused.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "pos", std::ios::binary) << pos_file("shop42", "secret");
  const std::string target = (elsewhere / "pos").string();
  enum class plant { fifo, folder, others_link, own_link_group_folder, own_link };
  struct row {
    const char* name;
    plant what;
    bool needs_root;
    const char* told;  // "" : read
  };
  const row rows[] = {
      {"a FIFO", plant::fifo, false, "mirtctrl.pos cannot be read \\(not a regular file\\)"},
      {"a folder", plant::folder, false, "mirtctrl.pos cannot be read \\(Is a directory\\)"},
      {"another user's link", plant::others_link, true,
       "mirtctrl.pos is a symbolic link of nobody \\(uid 65534\\), not followed: "},
      {"the runner's link in a folder its group writes", plant::own_link_group_folder, false,
       "mirtctrl.pos is a symbolic link of .*, not followed: "},
      {"the runner's link in his own folder", plant::own_link, false, ""},
  };
  for (const row& r : rows) {
    // Giving a link to another user needs root, so that row is skipped otherwise.
    if (r.needs_root && ::geteuid() != 0) continue;
    fs::remove_all(dir_ / "mirtctrl.pos");
    // Each row starts with a folder only its owner may write, where the runner's own link is
    // followed.
    fs::permissions(dir_, fs::perms(0700));
    switch (r.what) {
      case plant::fifo: ASSERT_EQ(::mkfifo("mirtctrl.pos", 0666), 0); break;
      case plant::folder: fs::create_directory("mirtctrl.pos"); break;
      case plant::others_link:
        fs::create_symlink(target, "mirtctrl.pos");
        // lchown changes the link itself, not its target, to uid 65534, whom the expected message
        // names as nobody.
        ASSERT_EQ(::lchown("mirtctrl.pos", 65534, 65534), 0);
        break;
      case plant::own_link_group_folder:
        // Group-writable with the setgid bit and no sticky bit: another group member could have
        // made the link, so it is refused.
        fs::permissions(dir_, fs::perms(02770));
        fs::create_symlink(target, "mirtctrl.pos");
        break;
      case plant::own_link: fs::create_symlink(target, "mirtctrl.pos"); break;
    }
    expect_pos_username(r.name, r.told);
  }
  // The folder is left at mode 0700 after the rows change it.
  fs::permissions(dir_, fs::perms(0700));
}

// The point-of-sale system's own control file (this build's: tanzo/ in the
// working folder, SOAP_POS_FILE) that stands there and cannot be read, as
// a user who may not read it (uid 65534) finds it: its own reason is told,
// what stands there, whose, its mode and the way on, then the working
// folder's reason, never the working folder's alone. A control file in the
// working folder is read in its place as before. Status 1 each time.
TEST_F(SoapClient, AnUnreadableControlFileOfThePointOfSaleSystemIsToldWithItsOwnReason) {
  // Dropping to uid 65534 in the child needs root.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "another user's run needs root";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The primary path is relative to the working folder, so the tanzo folder made below is the one
  // read.
  ASSERT_EQ(std::string(pos_file_primary), "tanzo/mirtctrl.pos");
  enum class primary { unreadable, folder_closed, fifo };
  enum class fallback { missing, readable, fifo };
  struct row {
    const char* name;
    primary first;
    fallback second;
    const char* told;  // after "...mirtctrl.pos: "; "" : read
  };
  const row rows[] = {
      {"mode 0000, none in the working folder", primary::unreadable, fallback::missing,
       "tanzo/mirtctrl.pos cannot be read \\(Permission denied\\), a file of root \\(uid 0\\), mode 0000: run "
       "feedpull as a user who may read it; mirtctrl.pos in the working folder: No such file or directory\n"},
      {"its folder closed, none in the working folder", primary::folder_closed, fallback::missing,
       "tanzo/mirtctrl.pos cannot be read \\(Permission denied\\): run feedpull as a user who may read it; "
       "mirtctrl.pos in the working folder: No such file or directory\n"},
      {"mode 0000, a FIFO in the working folder", primary::unreadable, fallback::fifo,
       "tanzo/mirtctrl.pos cannot be read \\(Permission denied\\), a file of root \\(uid 0\\), mode 0000: run "
       "feedpull as a user who may read it; mirtctrl.pos cannot be read \\(not a regular file\\)\n"},
      {"a FIFO", primary::fifo, fallback::readable, "tanzo/mirtctrl.pos cannot be read \\(not a regular file\\)\n"},
      {"mode 0000, one in the working folder", primary::unreadable, fallback::readable, ""},
  };
  // 0755 lets uid 65534 enter the scratch folder and reach tanzo.
  fs::permissions(dir_, fs::perms(0755));
  for (const row& r : rows) {
    fs::remove_all(dir_ / "tanzo");
    fs::remove_all(dir_ / "mirtctrl.pos");
    fs::create_directory(dir_ / "tanzo");
    const fs::path first = dir_ / "tanzo" / "mirtctrl.pos";
    if (r.first == primary::fifo) {
      ASSERT_EQ(::mkfifo(first.c_str(), 0666), 0);
    } else {
      std::ofstream(first, std::ios::binary) << pos_file("possys", "secret");
      // Mode 0000; the message then gives owner root and mode 0000, since the file can still be
      // examined.
      fs::permissions(first, fs::perms::none);
    }
    // With tanzo at 0700, uid 65534 cannot reach the file at all, so the message gives only the
    // reason, without owner or mode.
    fs::permissions(dir_ / "tanzo", fs::perms(r.first == primary::folder_closed ? 0700 : 0755));
    if (r.second == fallback::readable) write_pos(pos_file("shop42", "copy"));
    if (r.second == fallback::fifo) {
      ASSERT_EQ(::mkfifo("mirtctrl.pos", 0666), 0);
    }
    // The child drops groups first, then the group id, then the user id, since after the user id
    // changes it may no longer change the others. Exit status 3 on failure matches no row.
    expect_pos_username(r.name, r.told, [] {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0) {
        std::exit(3);
      }
    });
  }
  fs::permissions(dir_, fs::perms(0700));
}

// Going by the rows: trailing blanks are trimmed; a blank field keeps one blank; a NUL ends the
// text; a file too short for a field gives "" for it.
TEST(PosCredentials, FieldsAreTrimmedAsTheControlFileIsRead) {
  struct row {
    const char* name;
    std::string file;
    const char* username;
    const char* password;
  };
  const row rows[] = {
      {"name and blanks", pos_file("shop42", "secret"), "shop42", "secret"},
      {"nine letters keep eight", pos_file("ABCDEFGHI", "x"), "ABCDEFGH", "x"},
      {"eighteen letters keep seventeen", pos_file("a", "ABCDEFGHIJKLMNOPQR"), "a",
       "ABCDEFGHIJKLMNOPQ"},
      {"blank field keeps one blank", pos_file("", ""), " ", " "},
      {"leading blank stays", pos_file(" ab", " cd"), " ab", " cd"},
      {"NUL ends the text", pos_file(std::string_view("ab\0cd", 5), "e"), "ab", "e"},
      {"short file: no password", pos_file("shop42", "secret", 2000), "shop42", ""},
      {"file ending inside the password", pos_file("u", "secret", 2338), "u", "sec"},
      {"empty file", std::string(), "", ""},
  };
  for (const row& r : rows) {
    const pos_credentials c = decode_pos_credentials(r.file);
    EXPECT_EQ(c.username, r.username) << r.name;
    EXPECT_EQ(c.password, r.password) << r.name;
  }
}

// Any value of DEROVIDI, even "", or QSYSTEST set to "1" gives the "stg." prefix. The URL, the
// request's wsa:To and the Host header all use the same host.
TEST_F(SoapClient, StagingPrefixNamesTheStagingHostEverywhere) {
  write_pos(pos_file("u", "p"));
  struct row {
    const char* variable;  // null: neither set
    const char* value;
    const char* prefix;
  };
  const row rows[] = {
      {nullptr, nullptr, ""},
      {"DEROVIDI", "", "stg."},
      {"QSYSTEST", "1", "stg."},
  };
  for (const row& r : rows) {
    if (r.variable) setenv(r.variable, r.value, 1);
    const std::string name = r.variable ? r.variable : "none";
    EXPECT_EQ(host_prefix(), r.prefix) << name;
    const std::string host = std::string(r.prefix) + "product." + soap_portal_domain;
    EXPECT_EQ(delta_service_url(false), "https://" + host + "/ProductService.svc/ch") << name;
    EXPECT_NE(BuildDeltaRequest(false, 2013, "ndj", 1)
                  .find("<wsa:To>https://" + host + "/ProductService.svc/ch</wsa:To>"),
              std::string::npos)
        << name;

    CURL* handle = nullptr;
    curl_slist* headers = nullptr;
    char error_buffer[CURL_ERROR_SIZE];
    // Starts as "stale" so the check below shows SetupSOAPSession clears the message on success.
    char message[500] = "stale";
    SetupSOAPSession(false, handle, headers, error_buffer, 30, message);
    EXPECT_STREQ(message, "") << name;
    std::vector<std::string> lines;
    // The headers are checked in order: content type, Host, then the SOAPAction of the product
    // service.
    for (curl_slist* h = headers; h; h = h->next) lines.push_back(h->data);
    const std::vector<std::string> expected = {
        "Content-Type: application/soap+xml; charset=utf-8",
        "Host: " + host,
        std::string("SOAPAction: \"") + soap_service_base_uri +
            "webservices/ProductService/GetProductDeltaUpdates\"",
    };
    EXPECT_EQ(lines, expected) << name;
    // The test frees the list and the handle; SetupSOAPSession leaves both to its caller.
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    if (r.variable) unsetenv(r.variable);
  }
}

// A second call with the handle from the first keeps that handle and builds a fresh header list,
// whose second entry names the product host.
TEST(SoapSession, SetupReplacesTheHeaderListAndReusesTheHandle) {
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE];
  char message[500];
  SetupSOAPSession(true, handle, headers, error_buffer, 30, message);
  CURL* first = handle;
  ASSERT_NE(first, nullptr);
  SetupSOAPSession(false, handle, headers, error_buffer, 30, message);
  EXPECT_EQ(handle, first);
  EXPECT_STREQ(message, "");
  ASSERT_NE(headers, nullptr);
  EXPECT_NE(std::string(headers->next->data).find("product."), std::string::npos);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
}

// The password text becomes eight asterisks whatever its length, even when the input is cut before
// the closing tag or starts inside the password.
TEST(RequestMasking, PasswordNeverSurvivesMasking) {
  const std::string request =
      "<wsse:Username>u</wsse:Username>\n<wsse:Password>s3cret</wsse:Password>\n<b:Book>";
  struct row {
    const char* name;
    std::string in;
    std::string out;
  };
  const row rows[] = {
      {"whole request", request,
       "<wsse:Username>u</wsse:Username>\n<wsse:Password>********</wsse:Password>\n<b:Book>"},
      {"cut inside the password", request.substr(0, request.find("cret")),
       "<wsse:Username>u</wsse:Username>\n<wsse:Password>********"},
      {"starting inside the password", request.substr(request.find("cret")),
       "********</wsse:Password>\n<b:Book>"},
      {"no password", "<b:Book>ndj</b:Book>", "<b:Book>ndj</b:Book>"},
  };
  for (const row& r : rows) EXPECT_EQ(masked_request(r.in), r.out) << r.name;
}

// Each line gets a prefix from its info type. Data lines show the length in a six-wide field; data
// over a limit is cut to 52 characters plus "...\n"; a NUL ends the text; outgoing data is masked;
// SSL data gives "".
TEST(DebugTrace, LinesArePrefixedCutAndMasked) {
  const std::string body = "<wsse:Password>s3cret</wsse:Password>";
  const std::string long_in(200, 'z');
  struct row {
    curl_infotype type;
    std::string data;
    std::string text;
  };
  const row rows[] = {
      {CURLINFO_TEXT, "Connected\n", "_TEXT: Connected\n"},
      {CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n", "_HEADER_IN: HTTP/1.1 200 OK\r\n"},
      {CURLINFO_HEADER_OUT, "POST / HTTP/1.1\r\n", "_HEADER_OUT: POST / HTTP/1.1\r\n"},
      {CURLINFO_DATA_OUT, body, "_DATA_OUT: (    37)<wsse:Password>********</wsse:Password>"},
      {CURLINFO_DATA_IN, long_in, "_DATA_IN: (   200)" + std::string(52, 'z') + "...\n"},
      {CURLINFO_DATA_IN, std::string("ab\0cd", 5), "_DATA_IN: (     5)ab"},
      {CURLINFO_SSL_DATA_IN, "\x16\x03\x01", ""},
      {CURLINFO_SSL_DATA_OUT, "\x17\x03\x03", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(debug_trace_text(r.type, r.data.data(), r.data.size()), r.text) << r.text;
  }
}

// About 600 KiB of numbers is fed in chunks of 1, 1000, 16384 and all at once. Each call must
// accept all n bytes, and the buffer must hold the whole response. A null buffer accepts 0 bytes,
// which libcurl treats as a failed write.
TEST(TransferBuffer, LargeResponseArrivesWholeInAnyChunks) {
  std::string response;
  for (int i = 0; response.size() < 600 * 1024; ++i) response += std::to_string(i) + ",";
  for (std::size_t chunk : {std::size_t{1}, std::size_t{1000}, std::size_t{16384}, response.size()}) {
    Ccurl_buffer buffer;
    for (std::size_t at = 0; at < response.size(); at += chunk) {
      const std::size_t n = std::min(chunk, response.size() - at);
      ASSERT_EQ(static_WriteMemoryCallback(response.data() + at, 1, n, &buffer), n);
    }
    EXPECT_EQ(buffer.str(), response) << "chunk " << chunk;
  }
  Ccurl_buffer empty;
  EXPECT_EQ(empty.str(), "");
  char byte = 'a';
  EXPECT_EQ(static_WriteMemoryCallback(&byte, 1, 1, nullptr), 0u);
}

// The callback fills at most size times nmemb bytes: 2 times 3 gives 6, then the last 4, then 0
// once the payload is used up. A null buffer also gives 0.
TEST(TransferBuffer, ReadCallbackHandsOutThePayloadOnce) {
  Ccurl_buffer buffer;
  buffer.payload = "0123456789";
  char out[8];
  EXPECT_EQ(static_ReadMemoryCallback(out, 1, 0, &buffer), 0u);
  EXPECT_EQ(static_ReadMemoryCallback(out, 2, 3, &buffer), 6u);
  EXPECT_EQ(std::string(out, 6), "012345");
  EXPECT_EQ(static_ReadMemoryCallback(out, 1, 8, &buffer), 4u);
  EXPECT_EQ(std::string(out, 4), "6789");
  EXPECT_EQ(static_ReadMemoryCallback(out, 1, 8, &buffer), 0u);
  EXPECT_EQ(static_ReadMemoryCallback(out, 1, 8, nullptr), 0u);
}

// Only the log stream is swapped here, and it is restored before the expectations so later tests
// do not write to this local stream.
TEST(SoapTransfer, UnreachableHostGivesEmptyResponseAndOneLogLine) {
  std::ostringstream log;
  std::ostream* saved = delta_log;
  delta_log = &log;
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE];
  char message[500];
  SetupSOAPSession(true, handle, headers, error_buffer, 5, message);
  // Port 1 on loopback: nothing listens there, the connection is refused.
  const std::string response =
      PostSOAPRequest("https://127.0.0.1:1/DirectoryService.svc/ch", "<x/>", handle, error_buffer, 5,
                      message);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  delta_log = saved;
  EXPECT_EQ(response, "");
  // Curl error 7 is libcurl's failure to connect; the error buffer must also hold its text.
  EXPECT_NE(log.str().find("\nCURL failed to run with curl err number 7\n"), std::string::npos)
      << log.str();
  EXPECT_NE(std::string(error_buffer), "");
}

}  // namespace
