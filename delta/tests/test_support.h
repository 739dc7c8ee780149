// Helpers shared by the delta feed's tests: capturing the two logs and
// building web-service responses.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "base/testing/scratch_dir.h"
#include "delta/offcycle.h"

// Points both delta logs at string streams for the life of the object.
class captured_logs {
 public:
  captured_logs() : saved_log_(delta_log), saved_warning_(delta_warning_log) {
    delta_log = &log;
    delta_warning_log = &warnings;
  }
  ~captured_logs() {
    delta_log = saved_log_;
    delta_warning_log = saved_warning_;
  }
  std::ostringstream log;
  std::ostringstream warnings;

 private:
  std::ostream* saved_log_;
  std::ostream* saved_warning_;
};

inline std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// One delta of a response; fields left empty are written as given in extra
// (raw XML inside the delta element) only.
struct test_delta {
  std::string type = "";      // b:DeltaType text; no element when empty
  std::string sequence = "";  // b:SequenceID text; no element when empty
  std::string inner = "";     // b:DeltaXml text, escaped on output; no element when empty
  std::string extra = "";     // raw XML added inside the delta element
  std::string element = "b:Delta";
};

// A response as the service sends it: envelope, body, operation response,
// result with status and the list of deltas.
inline std::string make_response(std::string_view status_xml,
                                 std::initializer_list<test_delta> deltas,
                                 std::string_view result = "GetDirectoryDeltaUpdatesResult") {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
      "<s:Body><GetDirectoryDeltaUpdatesResponse xmlns=\"http://example.invalid/ws\">";
  out += '<';
  out += result;
  out += " xmlns:b=\"http://example.invalid/entity\" xmlns:B=\"http://example.invalid/entity\""
         " xmlns:a=\"http://example.invalid/other\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">";
  out += status_xml;
  out += "<b:Deltas>";
  for (const auto& d : deltas) {
    out += "<" + d.element + ">";
    if (!d.type.empty()) out += "<b:DeltaType>" + d.type + "</b:DeltaType>";
    if (!d.sequence.empty()) out += "<b:SequenceID>" + d.sequence + "</b:SequenceID>";
    if (!d.inner.empty()) out += "<b:DeltaXml>" + xml_escape(d.inner) + "</b:DeltaXml>";
    out += d.extra;
    out += "</" + d.element + ">";
  }
  out += "</b:Deltas></" + std::string(result) + "></GetDirectoryDeltaUpdatesResponse></s:Body></s:Envelope>\n";
  return out;
}

inline std::string status_element(std::string_view value) {
  return "<b:Status>" + std::string(value) + "</b:Status>";
}

// A fresh empty directory of the test's own, removed with its contents when
// the object goes; path is its name.
struct temp_directory {
  tnz_test::scratch_dir scratch{"delta-test"};
  const std::string path = scratch.path();
};
