// The web service's addresses, and the point-of-sale system's control file,
// as this program was built for them. Compiled into each program (not into
// the delta library) with the values of its build: the product build's
// settings, or a test build's loopback stand-in and control file.
#include "delta/soap_client.h"

#ifndef SOAP_SERVICE_BASE_URI
#error "SOAP_SERVICE_BASE_URI must be set by the build"
#endif
#ifndef SOAP_PORTAL_DOMAIN
#error "SOAP_PORTAL_DOMAIN must be set by the build"
#endif
#ifndef SOAP_DATA_CONTRACT_BASE
#error "SOAP_DATA_CONTRACT_BASE must be set by the build"
#endif
#ifndef SOAP_CA_FILE
#define SOAP_CA_FILE ""
#endif
#ifndef SOAP_POS_FILE
#define SOAP_POS_FILE "/d/tanzo/mirtctrl.pos"
#endif

const char* const soap_service_base_uri = SOAP_SERVICE_BASE_URI;
const char* const soap_portal_domain = SOAP_PORTAL_DOMAIN;
const char* const soap_data_contract_base = SOAP_DATA_CONTRACT_BASE;
const char* const soap_ca_file = SOAP_CA_FILE;
const char* const pos_file_primary = SOAP_POS_FILE;
