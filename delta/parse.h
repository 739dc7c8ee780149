// The delta document parser: reads a web-service response, or a repository
// file holding one, node by node with libxml2's streaming reader, makes one
// record per delta and hands it to a store.
//
// Untrusted input: the readers never touch the network and never load a DTD
// or external entity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <libxml/xmlreader.h>

#include "delta/offcycle.h"

class CDeltaStore;

// The status of the last response parsed: the value of its b:Status text
// (0 for an empty b:Status element), or response_status_none when the
// response carried no status (a SOAP fault, a proxy's error page). Reset at
// the start of every parse. 2 means the host has no further deltas.
constexpr int response_status_none = -1;
constexpr int response_status_no_more_deltas = 2;
extern int response_status;

// Options of every reader over outside XML: blank nodes dropped, no network.
constexpr int delta_reader_options = XML_PARSE_NOBLANKS | XML_PARSE_NONET;

// Said on the standard error stream, with the file's name, when an XML file
// cannot be read (a printf format).
inline constexpr char xml_open_failure_format[] =
    "Unable to open %s or fundamentally allocate xmlNewTextReaderFilename\n";

// Parses a response held in memory into the store.
void ParseXMLFromString(CDeltaStore& store, std::string_view response);
// Parses a response file into the store. A file that cannot be opened ends
// the program with status 1.
void ParseXMLFromFile(CDeltaStore& store, const std::string& path);
// Reads a whole document from the reader (which it frees); a null reader is
// ignored.
void ParseXMLFromReader(xmlTextReaderPtr reader, CDeltaStore& store);
// Handles the node the reader is positioned on.
void ProcessResponseNode(xmlTextReaderPtr reader, CDeltaStore& store);

// A new record of the kind that delta_type names (compared without regard to
// case), filled from inner_xml. An unknown type ends the program (status 1).
std::unique_ptr<CDeltaBase> CreateDelta(std::string_view delta_type, std::string_view inner_xml,
                                        std::int64_t sequence);

// The reader error callback: any error or warning ends the program with
// status 1 after four lines on the standard error stream. Other readers of
// untrusted XML (the product XML reader) install it too.
void static_XmlErrorHandler(void* arg, const char* msg, xmlParserSeverities severity,
                            xmlTextReaderLocatorPtr locator);
// Installs static_XmlErrorHandler on a reader.
void install_xml_error_handler(xmlTextReaderPtr reader);
