#include "shopseek/core/options.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

#include "base/hooks.h"
#include "base/streams.h"
#include "base/text_utils.h"
#include "shopseek/core/postal.h"
#include "shopseek/core/wireserv.h"

Coptions options;
FILE* davlog_stream = nullptr;
const char* const delivery_day_letters = "NMTWRFS";

Coptions::Coptions() {
  minimum.blank();
  facility_number.blank();
}

namespace {

enum option_ids {
  opt_help = 'h',
  opt_search_type = 't',
  opt_city = 'c',
  opt_state = 's',
  opt_postcd = 'z',
  opt_latitude = 'T',
  opt_longitude = 'G',
  opt_latlongaddr = 'L',
  opt_canada = 256,
  opt_usa,
  opt_davlog = 'l',
  opt_deliveryday = 'd',
  opt_minimum = 'm',
  opt_productcd = 'p',
  opt_facility_number = 'b',
  opt_facility_name = 'n',
  opt_facility_type = 'y',
  opt_flstcd = 'f',
  opt_output_filename = 'o',
  opt_wireserv = 'w',
};

const option long_options[] = {
    {"help", no_argument, nullptr, opt_help},
    {"search_type", required_argument, nullptr, opt_search_type},
    {"city", required_argument, nullptr, opt_city},
    {"state", required_argument, nullptr, opt_state},
    {"postcd", required_argument, nullptr, opt_postcd},
    {"latitude", required_argument, nullptr, opt_latitude},
    {"longitude", required_argument, nullptr, opt_longitude},
    {"latlongaddr", required_argument, nullptr, opt_latlongaddr},
    {"canada", no_argument, nullptr, opt_canada},
    {"usa", no_argument, nullptr, opt_usa},
    {"zipcd", required_argument, nullptr, opt_postcd},
    {"davlog", required_argument, nullptr, opt_davlog},
    {"deliveryday", required_argument, nullptr, opt_deliveryday},
    {"minimum", required_argument, nullptr, opt_minimum},
    {"productcd", required_argument, nullptr, opt_productcd},
    {"facility_number", required_argument, nullptr, opt_facility_number},
    {"facility_name", required_argument, nullptr, opt_facility_name},
    {"facility_type", required_argument, nullptr, opt_facility_type},
    {"flstcd", required_argument, nullptr, opt_flstcd},
    {"output_filename", required_argument, nullptr, opt_output_filename},
    {"wireserv", required_argument, nullptr, opt_wireserv},
    {nullptr, 0, nullptr, 0},
};

// The names --search_type takes, as the usage text and its refusal show them.
constexpr char search_type_choices[] = "FloristByCity|FloristByZip|FloristByFlstcd|Facility|Product";

// Short forms carry no value: a letter that stands for an option that needs
// one ends the run with that option's message.
const char short_options[] = "htcszdmpbnyfow";

const char* missing_value_message(int id) {
  switch (id) {
    case opt_city: return "You must supply a city after --city or -c";
    case opt_state: return "You must supply a state/province after --state or -s";
    case opt_postcd: return "You must supply a zip or postal code after --postcd or -z";
    case opt_latitude: return "You must supply a latitude after --latitude or -T";
    case opt_longitude: return "You must supply a longitude after --longitude or -G";
    case opt_latlongaddr: return "You must supply an address after --latlongaddr or -L";
    case opt_davlog: return "You must supply a filename after --davlog or -l";
    case opt_deliveryday: return "You must supply a valid delivery day after --deliveryday or -d";
    case opt_minimum: return "Minimum Total order (incl delivery) required after --minimum or -m";
    case opt_productcd: return "Product Code required after --productcd or -p";
    case opt_facility_number: return "Facility Number required after --facility_number or -b";
    case opt_facility_name: return "Facility Name required after --facility_name or -n";
    case opt_flstcd: return "You must supply a florist code after --flstcd or -f";
    case opt_output_filename: return "You must supply a filename after --output_filename or -o";
    case opt_wireserv: return "You must supply a wire service (F or Q) after --wireserv or -w";
    default: return nullptr;
  }
}

// How the messages name an option: "--minimum or -m".
std::string option_names(int id) {
  for (const option& o : long_options) {
    if (o.val == id) return std::string("--") + o.name + " or -" + static_cast<char>(id);
  }
  return {};
}

// A number its option cannot hold ends the run saying so: never taken as
// another number, nor told as missing.
[[noreturn]] void out_of_range(int id, const char* value, const std::string& lowest, const std::string& highest) {
  fatal_message(1, "The value %s after %s is out of range (from %s to %s)", value, option_names(id).c_str(),
                lowest.c_str(), highest.c_str());
}

// An amount of cents as the field and the messages show it.
std::string money_text(std::int32_t cents) {
  ctmoney amount;
  amount.set(cents);
  char text[32];
  amount.tostr(text);
  return text;
}

int search_type_by_name(const char* name) {
  static const char* const names[] = {"FloristByCity", "FloristByZip", "FloristByFlstcd", "Facility", "Product"};
  for (int i = 0; i < 5; ++i) {
    if (std::strcmp(name, names[i]) == 0) return i + 1;
  }
  return 0;
}

// The usage text, then the error line with what was wrong: the caller that
// reads only the result file learns it there too.
[[noreturn]] void usage_failure(const std::string& what) {
  print_usage(std::cout);
  std::cout.flush();
  fatal_message(1, "%s", what.c_str());
}

void set_postcd(Coptions& opts, const char* value) {
  opts.postcd = extract_postal_code(value, static_cast<int>(strrlen(value)));
}

// The rotation trace, appended to with the caller's own rights. A file that
// cannot be opened only loses the trace, which the error stream tells with
// why (the lookup goes on); anything but a regular file (a FIFO without a
// reader would hold the run up for ever) is refused, and so is a link or a
// second name that anyone else can have put under its name, which would
// have the trace written into another file: the refusal is told on the
// error stream.
FILE* open_davlog(const char* name) {
  const int fd = open_regular_for_writing(name, O_APPEND);
  if (fd < 0) {
    const int error = errno;
    const std::string refused = refused_link_text(error);
    if (!refused.empty()) std::cerr << refused << std::endl;
    if (refused.empty() && error != ENXIO && error != EINVAL && error != EISDIR) {
      std::cerr << "Warning: Unable to open " << name << " os errno=" << error << " " << os_error_text(error)
                << "; the lookup goes on without its rotation trace" << std::endl;
      return nullptr;
    }
    errno = error;
    fatal_message_errno(1, "Unable to open %s", name);
  }
  FILE* stream = ::fdopen(fd, "a");
  if (stream == nullptr) ::close(fd);
  return stream;
}

// The result file is named before any other option acts: every refusal of
// the command line then writes its error line there, and a caller never
// reads the previous run's answer as this run's. A later value replaces an
// earlier one, as in the full pass.
void find_output_filename(Coptions& opts, int argc, char** argv) {
  for (;;) {
    int index = 0;
    const int id = getopt_long(argc, argv, short_options, long_options, &index);
    if (id == -1) break;
    // An empty name is refused by the full pass; its report goes to a name
    // given earlier, if any.
    if (id == opt_output_filename && optarg != nullptr && *optarg != '\0') opts.output_filename = optarg;
  }
  optind = 0;  // the full pass starts the scan afresh
}

}  // namespace

int read_options(Coptions& opts, int argc, char** argv) {
  opterr = 0;
  find_output_filename(opts, argc, argv);
  for (;;) {
    int index = 0;
    int id = getopt_long(argc, argv, short_options, long_options, &index);
    if (id == -1) break;
    // A short letter of an option that needs a value arrives without one.
    const bool short_form = optarg == nullptr && missing_value_message(id) != nullptr;
    if (short_form && id != opt_search_type && id != opt_facility_type) {
      fatal_message(1, "%s", missing_value_message(id));
    }
    const char* value = optarg ? optarg : "";
    switch (id) {
      case opt_help:
        usage_failure("");
      case opt_search_type:
        opts.search_type = search_type_by_name(value);
        if (opts.search_type == 0) {
          const std::string what = std::string("Invalid search_type: ") + value;
          std::cout << what << "\n";
          usage_failure(what + " (one of " + search_type_choices + ")");
        }
        break;
      case opt_city: opts.city = value; break;
      case opt_state: opts.state = value; break;
      case opt_postcd: set_postcd(opts, value); break;
      case opt_latitude: opts.latitude = std::strtod(value, nullptr); break;
      case opt_longitude: opts.longitude = std::strtod(value, nullptr); break;
      case opt_latlongaddr: opts.latlongaddr = value; break;
      case opt_canada: opts.canada = true; break;
      case opt_usa: opts.usa = true; break;
      case opt_davlog:
        if (davlog_stream) std::fclose(davlog_stream);
        davlog_stream = open_davlog(value);
        break;
      case opt_deliveryday:
        if (value[0] == '\0' || std::strchr(delivery_day_letters, value[0]) == nullptr) {
          fatal_message(1, "%s", missing_value_message(opt_deliveryday));
        }
        opts.deliveryday = value[0];
        break;
      case opt_minimum:
        // An amount beyond 32-bit cents is refused, not wrapped into another.
        if (!opts.minimum.try_from(value)) {
          out_of_range(opt_minimum, value, money_text(std::numeric_limits<std::int32_t>::min()),
                       money_text(std::numeric_limits<std::int32_t>::max()));
        }
        break;
      case opt_productcd: opts.productcd = value; break;
      case opt_facility_number: {
        // A number beyond 32 bits (a negative one too) is refused, not
        // wrapped into another facility's.
        errno = 0;
        const unsigned long long number = std::strtoull(value, nullptr, 10);
        constexpr std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
        if (errno == ERANGE || number > largest) out_of_range(opt_facility_number, value, "0", std::to_string(largest));
        opts.facility_number = static_cast<std::uint32_t>(number);
        break;
      }
      case opt_facility_name: opts.facility_name = value; break;
      case opt_facility_type: {
        // The short form arrives without a value and counts as a blank.
        const char first = optarg ? optarg[0] : ' ';
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(first)));
        if (c == '\0') {
          opts.facility_type = 0;
        } else if (std::strchr("AFRHN", c) == nullptr) {
          const std::string what = std::string("facility_type must be one of <A>ll or FRHN: ") + c;
          std::cout << what << "\n";
          usage_failure(what);
        } else {
          opts.facility_type = c;
        }
        break;
      }
      case opt_flstcd: opts.flstcd = value; break;
      case opt_output_filename:
        // An empty name would end the run with no answer anywhere.
        if (value[0] == '\0') fatal_message(1, "%s", missing_value_message(opt_output_filename));
        opts.output_filename = value;
        break;
      case opt_wireserv:
        if (std::toupper(static_cast<unsigned char>(value[0])) == 'F') {
          opts.wireserv = 2;
          select_wireserv_files("Ftd");
        } else {
          opts.wireserv = 1;
        }
        break;
      default:
        // Unknown, ambiguous, or a value missing at the end of the line.
        print_usage(std::cout);
        break;
    }
  }
  if (optind < argc) fatal_message(1, "%s", "Bad command line option as getopt_long() returned -1");
  if (opts.latitude == 0.0 && opts.longitude == 0.0) {
    opts.latitude = no_coordinate;
    opts.longitude = no_coordinate;
  }
  return 0;
}

void print_usage(std::ostream& out) {
  out << "Shopseek Usage:\n"
         "   --help: This screen\n"
         "\n"
         "Search Options\n"
         "   --wireserv=F(td) or Q(uarnelle)\n"
         "   --search_type="
      << search_type_choices << "\n"
      << "   --city=lookup_city\n"
         "   --state=state or province abbreviation\n"
         "   --postcd=zip or postal code\n"
         "   --latitude=n\n"
         "   --longitude=n\n"
         "   --latlongaddr=address\n"
         "   --deliveryday=one of "
      << delivery_day_letters << "\n"
      << "   --minimum=Total including delivery\n"
         "   --productcd=XXXXXXXX\n"
         "   --facility_number=nnnnnnnn\n"
         "   --facility_name='Hospital that florist is serving'\n"
         "\n"
         "   --facility_type=optional one of AHFRN\n"
         "   --flstcd=florist member number NNNNNNNN\n"
         "   --output_filename=file where results are stored.\n";
}
