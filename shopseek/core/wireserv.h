// The wire-service selector: the own directory (.qnl) or the FTD one (.ftd).
#pragma once

// 'F' when the florist file definition carries an FTD name, else 'Q'.
char current_wireserv();

const char* products_filename();
const char* control_filename();
const char* categories_filename();
const char* variants_filename();
const char* occasions_filename();

// Points the florist, city and zip file definitions at the FTD names when
// letter starts with F or f, else at the own names. The three files must be
// closed. The facility, notes, weights and extended-product files keep
// their names in both directories.
void select_wireserv_files(const char* letter);
