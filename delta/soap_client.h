// Client of the wire service's delta web service (SOAP 1.2 over HTTPS).
//
// One service per kind of delta: the directory service and the product
// service, each reached at https://<host_prefix><kind>.<portal domain>/
// <Kind>Service.svc/ch with one operation, Get<Kind>DeltaUpdates, that returns
// the deltas following a sequence number. The request carries the shop's
// web-service user name and password from the point-of-sale control file in
// a WS-Security user-name token.
//
// Point-of-sale control file mirtctrl.pos (read only; first 2353 bytes):
//
//   offset  size  field
//   ------  ----  -----------------------------------------------------------
//       30     9  web-service user name, ASCII padded with blanks (8 used)
//     2335    18  web-service password, ASCII padded with blanks (17 used)
//
// Every other byte belongs to the point-of-sale system.
#pragma once

#include <cstdint>
#include "delta/request_mask.h"
#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <string_view>

// Where the service lives. Build settings, not run-time settings: each program
// compiles delta/soap_endpoint.cpp with its own values, so that a test build
// can point at a loopback stand-in without any way to redirect the product.
extern const char* const soap_service_base_uri;    // ends in "/"
extern const char* const soap_portal_domain;       // host (and port) under which both services live
extern const char* const soap_data_contract_base;  // ends in "/"
extern const char* const soap_ca_file;             // "" = the system's CA store

// ---- point-of-sale credentials ---------------------------------------------

constexpr std::size_t pos_file_read_size = 2353;
constexpr std::size_t pos_username_offset = 30;
constexpr std::size_t pos_username_width = 9;
constexpr std::size_t pos_password_offset = 2335;
constexpr std::size_t pos_password_width = 18;
static_assert(pos_password_offset + pos_password_width == pos_file_read_size,
              "the password is the last field read from mirtctrl.pos");

// The point-of-sale system's own control file, /d/tanzo/mirtctrl.pos: a
// build setting as the addresses above are (SOAP_POS_FILE), so that the
// client's tests read one of their own, never the machine's.
extern const char* const pos_file_primary;
constexpr const char* pos_file_fallback = "mirtctrl.pos";

struct pos_credentials {
  std::string username;
  std::string password;
};

// The text of one blank-padded field: its last byte is dropped, then trailing
// blanks, but never the first byte; a NUL ends the text early.
std::string trim_pos_field(std::string_view field);

// The two fields of the first bytes of a control file (a short file reads as
// if padded with NULs).
pos_credentials decode_pos_credentials(std::string_view file_start);

// Loaded from the control file on first use and kept for the run. A control
// file that cannot be opened ends the program with status 1.
std::string pos_username();
std::string pos_password();

// ---- request ---------------------------------------------------------------

// "stg." when DEROVIDI or QSYSTEST is set (even empty): the staging hosts.
std::string host_prefix();

// "Directory"/"Product" and "directory"/"product".
const char* kind_word(bool directory);
const char* kind_word_lower(bool directory);

// https://<prefix><kind>.<portal domain>/<Kind>Service.svc/ch
std::string delta_service_url(bool directory);

// Writes a new random UUID in its 36-character text form; size must exceed 36.
char* generate_uuid_str(char* buffer, unsigned uuid_buffer_size);

// Escapes the five XML special characters.
std::string xml_escaped(std::string_view text);

// The 27-line SOAP request for the deltas of one kind after last_sequence.
std::string BuildDeltaRequest(bool directory, int year, const std::string& book, std::int64_t last_sequence);


// ---- transfer --------------------------------------------------------------

constexpr std::size_t soap_message_size = 80;  // longest setup message, NUL included

// Prepares (creating it when null) the easy handle: trace to delta_log, error
// buffer, time-outs, TLS verification and the three SOAP headers, which
// replace any list the caller held. message is empty on success, else the
// failure of the first option that could not be set.
void SetupSOAPSession(bool directory, CURL*& handle, curl_slist*& headers, char* error_buffer,
                      int seconds, char* message);

// Posts the request on a handle prepared by SetupSOAPSession and returns the
// whole response, or "" when the exchange failed (the reason is in
// error_buffer or message, and a line on delta_log).
std::string PostSOAPRequest(const std::string& url, const std::string& request, CURL*& handle,
                            char* error_buffer, int seconds, char* message);

// The memory of one transfer. The response is gathered straight into the
// string the caller gets, so a response is never held twice.
struct Ccurl_buffer {
  std::string received;
  // The transfer, asked for the response's announced length on its first
  // piece; null (a test) leaves the growth to doubling.
  CURL* transfer = nullptr;
  std::size_t payload_offset = 0;
  const char* payload = nullptr;

  Ccurl_buffer() = default;
  Ccurl_buffer(const Ccurl_buffer&) = delete;
  Ccurl_buffer& operator=(const Ccurl_buffer&) = delete;

  std::string str() const { return received; }
};

// Callbacks handed to libcurl; public so that their buffer handling can be
// tested without a transfer.
int static_DebugCallback(CURL* handle, curl_infotype type, char* data, std::size_t size, void* user);
int static_ProgressCallback(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                           curl_off_t ulnow);
std::size_t static_WriteMemoryCallback(void* data, std::size_t size, std::size_t count, void* user);
std::size_t static_ReadMemoryCallback(void* data, std::size_t size, std::size_t count, void* user);

// The line static_DebugCallback writes for one piece of libcurl's trace.
std::string debug_trace_text(curl_infotype type, const char* data, std::size_t size);
