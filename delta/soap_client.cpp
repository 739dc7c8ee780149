#include "delta/soap_client.h"

#include <fcntl.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "base/check.h"
#include "base/hooks.h"
#include "delta/offcycle.h"
#include "shared_folders/shared_files.h"

namespace {

constexpr const char* soap_envelope_ns = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* wsa_ns = "http://www.w3.org/2005/08/addressing";
constexpr const char* wsa_anonymous = "http://www.w3.org/2005/08/addressing/anonymous";
constexpr const char* wsu_ns =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* wsse_ns =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* xsi_ns = "http://www.w3.org/2001/XMLSchema-instance";
// The service does not correlate replies, so every request carries this one.
constexpr const char* message_id = "urn:uuid:019d0f08-f44b-699f-d968-96752e3472f1";


// Data lines of the trace are cut here so that a response does not flood the log.
constexpr std::size_t trace_data_limit = 70;

// The largest Content-Length reserved for ahead of the bytes themselves.
constexpr curl_off_t max_announced_response = curl_off_t{1} << 30;

struct credentials_store {
  pos_credentials values;
  bool loaded = false;
};

credentials_store& credentials() {
  static credentials_store store;
  return store;
}

// What an open below found at the name but refused to read: a FIFO (which
// would hold the run up for ever), a device or a folder.
bool found_no_regular_file(int error) { return error == EINVAL || error == ENXIO || error == EISDIR; }

[[noreturn]] void pos_file_unusable(const std::string& why) {
  fatal_message(1, "Unable to open or read (/d/tanzo/)mirtctrl.pos: %s", why.c_str());
}

// Why the point-of-sale system's own control file, which stands there,
// could not be opened (error: the open's): what stands there, whose, with
// its mode, and the way on; the name of a folder on its way that cannot be
// searched tells no more than the system's reason.
std::string primary_unreadable(int error) {
  std::string why = pos_file_primary + cannot_be_read(error);
  if (const std::string found = found_with_mode_text(AT_FDCWD, pos_file_primary); !found.empty()) {
    why += ", " + found;
  }
  if (error == EACCES || error == EPERM) why += ": run feedpull as a user who may read it";
  return why;
}

// The control file, opened without waiting and only when it is a regular
// file: the point-of-sale system's own first, else the one in the working
// folder, which others may write into, through a link only where no one
// else can have given it its name (the password read from it goes out in
// every request). Anything else found at either name ends the run naming
// it. When neither opens, each one's own reason is told: the first's, when
// it stands there (a file its runner may not read), then the working
// folder's.
int open_pos_file() {
  // Descriptor 0 is a file like any other when standard input was closed.
  int fd = open_regular_for_reading(pos_file_primary);
  if (fd >= 0) return fd;
  const int primary_error = errno;
  if (found_no_regular_file(primary_error)) pos_file_unusable(pos_file_primary + cannot_be_read(primary_error));
  fd = open_regular(pos_file_fallback, O_RDONLY);
  if (fd >= 0) return fd;
  const int error = errno;
  // Missing, or a folder on its way missing: the working folder's is the
  // one the run looked for, and its reason alone is told.
  const bool primary_missing = primary_error == ENOENT || primary_error == ENOTDIR;
  std::string why;
  if (const std::string refused = refused_link_text(error); !refused.empty()) {
    why = refused;
  } else if (found_no_regular_file(error)) {
    why = pos_file_fallback + cannot_be_read(error);
  } else if (primary_missing) {
    why = std::strerror(error);
  } else {
    why = std::string(pos_file_fallback) + " in the working folder: " + std::strerror(error);
  }
  if (primary_missing) pos_file_unusable(why);
  pos_file_unusable(primary_unreadable(primary_error) + "; " + why);
}

void load_pos_credentials() {
  credentials_store& store = credentials();
  if (store.loaded) return;
  const int fd = open_pos_file();
  std::string bytes(pos_file_read_size, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  store.values = decode_pos_credentials(bytes);
  store.loaded = true;
}

// Copies at most limit-1 bytes and a NUL into a caller's fixed buffer.
void set_message(char* message, const char* text) {
  std::snprintf(message, soap_message_size, "%s", text);
}

}  // namespace

// ---- credentials -----------------------------------------------------------

std::string trim_pos_field(std::string_view field) {
  if (field.empty()) return {};
  std::string buf(field);
  buf.back() = '\0';
  for (std::size_t i = buf.size() - 1; i-- > 1 && buf[i] == ' ';) buf[i] = '\0';
  return std::string(buf.c_str());
}

pos_credentials decode_pos_credentials(std::string_view file_start) {
  std::string bytes(pos_file_read_size, '\0');
  file_start = file_start.substr(0, std::min(file_start.size(), pos_file_read_size));
  std::copy(file_start.begin(), file_start.end(), bytes.begin());
  std::string_view all(bytes);
  return {trim_pos_field(all.substr(pos_username_offset, pos_username_width)),
          trim_pos_field(all.substr(pos_password_offset, pos_password_width))};
}

std::string pos_username() {
  load_pos_credentials();
  return credentials().values.username;
}

std::string pos_password() {
  load_pos_credentials();
  return credentials().values.password;
}

// ---- request ---------------------------------------------------------------

std::string host_prefix() {
  return (std::getenv("DEROVIDI") || std::getenv("QSYSTEST")) ? "stg." : "";
}

const char* kind_word(bool directory) { return directory ? "Directory" : "Product"; }
const char* kind_word_lower(bool directory) { return directory ? "directory" : "product"; }

static std::string service_host(bool directory) {
  return host_prefix() + kind_word_lower(directory) + "." + soap_portal_domain;
}

std::string delta_service_url(bool directory) {
  return "https://" + service_host(directory) + "/" + kind_word(directory) + "Service.svc/ch";
}

char* generate_uuid_str(char* buffer, unsigned uuid_buffer_size) {
  TNZ_ASSERT_MSG(uuid_buffer_size > 36, "uuid buffer holds 36 characters and a NUL");
  uuid_t id;
  uuid_generate_random(id);
  uuid_unparse_lower(id, buffer);
  return buffer;
}

std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string BuildDeltaRequest(bool directory, int year, const std::string& book, std::int64_t last_sequence) {
  const std::string password = pos_password();
  const std::string username = pos_username();
  char token_id[256];
  generate_uuid_str(token_id, sizeof token_id);
  const std::string prefix = host_prefix();
  const std::string Kind = kind_word(directory);
  const std::string kind = kind_word_lower(directory);
  const std::string base = soap_service_base_uri;
  const std::string entity = directory ? "Directory.Entity" : "Directory.Products.Entity";

  std::string r;
  r += "<?xml version=\"1.0\" ?>\n";
  r += std::string("<soap:Envelope xmlns:soap=\"") + soap_envelope_ns + "\" xmlns:wsa=\"" + wsa_ns +
       "\" xmlns:wsu=\"" + wsu_ns + "\" xmlns:wsse=\"" + wsse_ns + "\">\n";
  r += "<soap:Header>\n";
  r += "<wsa:Action>" + base + "webservices/" + Kind + "Service/IDelta/Get" + Kind +
       "DeltaUpdates</wsa:Action>\n";
  r += std::string("<wsa:MessageID>") + message_id + "</wsa:MessageID>\n";
  r += "<wsa:ReplyTo>\n";
  r += std::string("<wsa:Address>") + wsa_anonymous + "</wsa:Address>\n";
  r += "</wsa:ReplyTo>\n";
  r += "<wsa:To>https://" + prefix + kind + "." + soap_portal_domain + "/" + Kind +
       "Service.svc/ch</wsa:To>\n";
  r += std::string("<wsse:Security xmlns:o=\"") + wsse_ns + "\">\n";
  r += std::string("<wsse:UsernameToken wsu:Id=\"") + token_id + "\">\n";
  r += "<wsse:Username>" + xml_escaped(username) + "</wsse:Username>\n";
  r += password_open + xml_escaped(password) + password_close + "\n";
  r += "</wsse:UsernameToken>\n";
  r += "</wsse:Security>\n";
  r += "</soap:Header>\n";
  r += "<soap:Body>\n";
  r += "<Get" + Kind + "DeltaUpdates xmlns=\"" + base + "webservices/" + Kind + "Service/\">\n";
  // The service's own clients write a blank after this value as well.
  r += "<deltaSearch xmlns:b=\"" + std::string(soap_data_contract_base) + "Quarnelle." + entity +
       "\"  xmlns:i=\"" + xsi_ns + "\">\n";
  r += "<b:Book>" + xml_escaped(book) + "</b:Book>\n";
  r += "<b:LastSequenceReceived>" + std::to_string(last_sequence) + "</b:LastSequenceReceived>\n";
  r += "<b:ResultCount>200</b:ResultCount>\n";
  r += "<b:Year>" + std::to_string(year) + "</b:Year>\n";
  r += "</deltaSearch>\n";
  r += "</Get" + Kind + "DeltaUpdates>\n";
  r += "</soap:Body>\n";
  r += "</soap:Envelope>\n";
  return r;
}

// ---- transfer --------------------------------------------------------------

std::string debug_trace_text(curl_infotype type, const char* data, std::size_t size) {
  char prefix[64] = "";
  bool is_data = false;
  switch (type) {
    case CURLINFO_TEXT: std::snprintf(prefix, sizeof prefix, "_TEXT: "); break;
    case CURLINFO_HEADER_IN: std::snprintf(prefix, sizeof prefix, "_HEADER_IN: "); break;
    case CURLINFO_HEADER_OUT: std::snprintf(prefix, sizeof prefix, "_HEADER_OUT: "); break;
    case CURLINFO_DATA_IN:
      std::snprintf(prefix, sizeof prefix, "_DATA_IN: (%6d)", static_cast<int>(size));
      is_data = true;
      break;
    case CURLINFO_DATA_OUT:
      std::snprintf(prefix, sizeof prefix, "_DATA_OUT: (%6d)", static_cast<int>(size));
      is_data = true;
      break;
    case CURLINFO_SSL_DATA_IN:
    case CURLINFO_SSL_DATA_OUT:
      return {};  // binary TLS records: noise in a text log
    default: break;
  }
  // The trace is a C text: it ends at the first NUL of the data.
  std::string_view bytes(data, size);
  bytes = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
  std::string text = prefix;
  // Outgoing data is the request, which holds the password.
  text += type == CURLINFO_DATA_OUT ? masked_request(bytes) : std::string(bytes);
  if (is_data && text.size() > trace_data_limit) {
    text.resize(trace_data_limit);
    text += "...\n";
  }
  return text;
}

int static_DebugCallback(CURL*, curl_infotype type, char* data, std::size_t size, void*) {
  *delta_log << debug_trace_text(type, data, size);
  return 0;
}

int static_ProgressCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return 0; }

std::size_t static_WriteMemoryCallback(void* data, std::size_t size, std::size_t count, void* user) {
  if (!user) return 0;
  auto* buffer = static_cast<Ccurl_buffer*>(user);
  const std::size_t chunk = size * count;
  if (chunk == 0) return 0;
  std::string& received = buffer->received;
  if (received.empty() && buffer->transfer) {
    // Room for the whole announced response at once: growing by doubling
    // would hold the old and the new copy together. A length beyond reason
    // is not trusted.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(buffer->transfer, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0 && announced <= max_announced_response) {
      received.reserve(static_cast<std::size_t>(announced));
    }
  }
  received.append(static_cast<const char*>(data), chunk);
  return chunk;
}

std::size_t static_ReadMemoryCallback(void* data, std::size_t size, std::size_t count, void* user) {
  if (!user) return 0;
  const std::size_t wanted = size * count;
  if (wanted == 0) return 0;
  auto* buffer = static_cast<Ccurl_buffer*>(user);
  TNZ_ASSERT_MSG(buffer->payload, "a read callback needs a payload");
  const std::size_t length = std::strlen(buffer->payload);
  const std::size_t left = length > buffer->payload_offset ? length - buffer->payload_offset : 0;
  const std::size_t n = std::min(wanted, left);
  std::memcpy(data, buffer->payload + buffer->payload_offset, n);
  buffer->payload_offset += n;
  return n;
}

void SetupSOAPSession(bool directory, CURL*& handle, curl_slist*& headers, char* error_buffer,
                      int seconds, char* message) {
  message[0] = '\0';
  if (!handle) handle = curl_easy_init();
  if (!handle) {
    set_message(message, "Function curl_easy_init() failed\n");
    return;
  }
  std::memset(error_buffer, 0, CURL_ERROR_SIZE);

  const long timeout = seconds;
  // The peer is verified against the system's CA store, or the private CA
  // that the build names: the request carries the shop's password.
  const bool private_ca = soap_ca_file[0] != '\0';
  auto fail = [&](CURLcode result, const char* text) {
    if (result == CURLE_OK) return false;
    set_message(message, text);
    return true;
  };
  if (fail(curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, static_DebugCallback),
           "Fundamental failure: CURLOPT_DEBUGFUNCTION"))
    return;
  if (fail(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer),
           "Fundamental failure: CURLOPT_ERRORBUFFER"))
    return;
  if (fail(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, static_ProgressCallback),
           "Fundamental failure: CURLOPT_PROGRESSFUNCTION"))
    return;
  if (fail(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr),
           "Fundamental failure: CURLOPT_PROGRESSDATA"))
    return;
  if (fail(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L),
           "Fundamental failure: CURLOPT_CURLOPT_NOPROGRESS"))
    return;
  if (fail(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L),
           "Fundamental failure: CURLOPT_SSL_VERIFYPEER,TRUE"))
    return;
  if (fail(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L),
           "Fundamental failure: CURLOPT_SSL_VERIFYHOST"))
    return;
  if (private_ca && fail(curl_easy_setopt(handle, CURLOPT_CAINFO, soap_ca_file),
                         "Fundamental failure: CURLOPT_CAINFO"))
    return;
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  if (fail(curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeout), "Fundamental failure: CURLOPT_TIMEOUT"))
    return;
  if (fail(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, timeout),
           "Fundamental failure: CURLOPT_CONNECTTIMEOUT"))
    return;
  if (fail(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L), "Fundamental failure: CURLOPT_NOSIGNAL"))
    return;

  if (headers) {
    curl_slist_free_all(headers);
    headers = nullptr;
  }
  const std::string Kind = kind_word(directory);
  const std::string host = "Host: " + service_host(directory);
  const std::string action = "SOAPAction: \"" + std::string(soap_service_base_uri) + "webservices/" +
                             Kind + "Service/Get" + Kind + "DeltaUpdates\"";
  for (const std::string& line :
       {std::string("Content-Type: application/soap+xml; charset=utf-8"), host, action}) {
    curl_slist* grown = curl_slist_append(headers, line.c_str());
    if (!grown) break;
    headers = grown;
  }
  fail(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers), "Fundamental failure: CURLOPT_HTTPHEADER");
}

std::string PostSOAPRequest(const std::string& url, const std::string& request, CURL*& handle,
                            char* /*error_buffer*/, int /*seconds*/, char* message) {
  Ccurl_buffer buffer;
  buffer.transfer = handle;
  CURLcode result = CURLE_FAILED_INIT;
  const char* failed_option = nullptr;
  if (!handle) {
    failed_option = "CURLOPT_URL";
  } else if ((result = curl_easy_setopt(handle, CURLOPT_URL, url.c_str())) != CURLE_OK) {
    failed_option = "CURLOPT_URL";
  } else if ((result = curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE,
                                        static_cast<long>(request.size()))) != CURLE_OK) {
    failed_option = "CURLOPT_POSTFIELDSIZE";
  } else if ((result = curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.c_str())) != CURLE_OK) {
    failed_option = "CURLOPT_POSTFIELDS";
  } else if ((result = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, static_WriteMemoryCallback)) !=
             CURLE_OK) {
    failed_option = "CURLOPT_WRITEFUNCTION";
  } else if ((result = curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buffer)) != CURLE_OK) {
    failed_option = "CURLOPT_WRITEDATA";
  } else if ((result = curl_easy_setopt(handle, CURLOPT_READFUNCTION, static_ReadMemoryCallback)) !=
             CURLE_OK) {
    failed_option = "CURLOPT_READFUNCTION";
  } else if ((result = curl_easy_setopt(handle, CURLOPT_READDATA, &buffer)) != CURLE_OK) {
    failed_option = "CURLOPT_READDATA";
  }
  if (failed_option) {
    std::snprintf(message, soap_message_size, "Function curl_easy_setopt(%s) failed\n", failed_option);
  } else {
    result = curl_easy_perform(handle);
  }
  // The buffer dies with this call: libcurl must not keep a pointer to it.
  if (handle) {
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_READDATA, nullptr);
  }
  if (failed_option || result != CURLE_OK) {
    *delta_log << "\nCURL failed to run with curl err number " << static_cast<int>(result) << "\n";
    return {};
  }
  return std::move(buffer.received);
}
